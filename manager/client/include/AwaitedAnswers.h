/*
 * The chip's answers the manager awaits on the open manager channel: one per start or stop
 * request sent, per service, until the status message that answers it has been received (queued;
 * it may not be handled yet). A status answers the oldest request of its service: the chip
 * answers a service's requests in order.
 *
 * An answer can only come on the connection its request went out on. Before the manager closes
 * the channel by choice (suspend, standby) it waits, within a bound, for the answers awaited; the
 * ones that did not come by the close are lost, and the manager forgets the requests they would
 * have answered.
 *
 * Thread-safe; its lock is taken alone (under the manager lock, or on the channel's receiving
 * thread, which never takes the manager lock).
 */
#pragma once

#include <android-base/thread_annotations.h>

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <map>
#include <mutex>

namespace android {
namespace NimboManager {

class AwaitedAnswers {
  public:
    // A request for |service| is about to be sent.
    void expect(int32_t service);
    // ... and could not be sent after all.
    void cancel(int32_t service);
    // A status message for |service| was received. Channel thread.
    void received(int32_t service);
    // Waits until no answer is awaited, at most |bound| (not at all when none is). True when
    // none is.
    bool waitForAll(std::chrono::milliseconds bound);
    // The answers still awaited, per service, which the channel, now closed, can no longer bring;
    // forgets them.
    std::map<int32_t, int> takeLost();

  private:
    std::mutex mLock;
    std::condition_variable mCond;
    std::map<int32_t, int> mAwaited GUARDED_BY(mLock);
};

}  // namespace NimboManager
}  // namespace android
