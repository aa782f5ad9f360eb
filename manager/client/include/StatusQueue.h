/*
 * The chip's status messages between the channel's receiving thread, which queues them, and the
 * status handler thread, which handles them one at a time, in arrival order. The queue owns that
 * thread; what the thread runs is the manager's (handleNimboResponseLoop), which takes each
 * message off the queue only once it holds the manager lock, so that whoever holds that lock (a
 * dump, a fatal restart) sees each message either queued or handled.
 *
 * Lock order: mQueueLock is taken alone (queueing, on the channel's receiving thread; the wait for
 * a message, on the handler thread) or under the manager lock (taking a message, counting them,
 * emptying the queue); nothing is taken under it, and it is never held while the manager lock is
 * being taken.
 */
#pragma once

#include <android-base/thread_annotations.h>

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <optional>
#include <thread>

#include "nimbomanager.pb.h"

namespace android {
namespace NimboManager {

class StatusQueue {
  public:
    using Response = NimboManagerService::ServiceStatusResponse;

    StatusQueue() = default;
    // Ends the handler thread if it still runs.
    ~StatusQueue();

    // Starts the handler thread on |body|; at most once (a second start ends the process).
    void startHandlerThread(std::function<void()> body) EXCLUDES(mQueueLock);
    // Asks the handler thread to end, at its next wait for a message, and joins it. Not from it.
    void stopHandlerThread() EXCLUDES(mQueueLock);

    // Queues a message and wakes the handler thread. Channel thread.
    void push(Response response) EXCLUDES(mQueueLock);
    // For the handler thread: waits until a message is queued; false once it is to end.
    bool waitForMessage() EXCLUDES(mQueueLock);
    // The oldest message, off the queue; none when the queue is empty (a fatal restart emptied
    // it after the handler's wait ended).
    std::optional<Response> take() EXCLUDES(mQueueLock);
    // Messages queued and not yet taken.
    size_t size() EXCLUDES(mQueueLock);
    // Drops every queued message: those of a chip that was powered off.
    void clear() EXCLUDES(mQueueLock);

    StatusQueue(const StatusQueue&) = delete;
    StatusQueue& operator=(const StatusQueue&) = delete;

  private:
    std::mutex mQueueLock;
    std::condition_variable mQueueCond;
    std::deque<Response> mResponseQueue GUARDED_BY(mQueueLock);
    bool mStopHandlerThread GUARDED_BY(mQueueLock) = false;
    std::thread mHandlerThread;
};

}  // namespace NimboManager
}  // namespace android
