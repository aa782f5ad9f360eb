/*
 * A file request to the chip (a push, or a deletion) and the answer it awaits, matched by path:
 * one at a time per kind, since the manager sends each under its own lock. The request is sent
 * with this transfer's lock held, so an answer that comes at once waits for the sender to begin
 * its wait; the wait releases the lock and lasts at most a bound from the end of the send.
 *
 * Lock order: mLock is taken under the manager lock for the send and the wait (and what the send
 * takes, the channel's own locks, under it), and alone by the answer on the channel's receiving
 * thread. Closing the channel waits for that thread, so the channel is never closed while mLock
 * is held: the caller restores the chip's state only once exchange() has returned.
 */
#pragma once

#include <android-base/thread_annotations.h>

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <optional>
#include <string>

namespace android {
namespace NimboManager {

class PendingFileTransfer {
  public:
    struct Outcome {
        int sent = 0;               // what the send returned: 0, or a negative errno
        std::optional<int> answer;  // the chip's error number for the path (0: done), if in time
    };

    // Makes |path| the pending request, sends it with |send| under the lock and, once it was sent,
    // waits for its answer until |bound| has passed since the send returned.
    Outcome exchange(const std::string& path, std::chrono::milliseconds bound,
                     const std::function<int()>& send) EXCLUDES(mLock);

    // The chip answered the request for |path| with |error|: completes the pending request when
    // it is for that path. False for an answer to another path (obsolete). Channel thread.
    bool complete(const std::string& path, int error) EXCLUDES(mLock);

  private:
    std::mutex mLock;
    std::condition_variable mCond;
    std::string mPath GUARDED_BY(mLock);
    bool mDone GUARDED_BY(mLock) = false;
    int mResult GUARDED_BY(mLock) = 0;
};

}  // namespace NimboManager
}  // namespace android
