/*
 * The pause between fatal restarts of the chip that keep failing. A chip that is gone fails every
 * power cycle at once, and each failure reports a new fatal error; without a pause the daemon
 * would power-cycle in a tight loop. The first restart after a failed one waits 100 ms, each
 * further one twice as long, up to 5 s; a restart that succeeds ends the pauses. Every failure is
 * still reported and every restart still happens: they are only spaced out.
 *
 * Thread-safe. Reboot threads wait here before they take the manager lock, so clients are served
 * during the pause.
 */
#pragma once

#include <android-base/thread_annotations.h>

#include <chrono>
#include <condition_variable>
#include <mutex>

namespace android {
namespace NimboManager {

class RestartBackoff {
  public:
    using Clock = std::chrono::steady_clock;

    // Pauses from 100 ms up to 5 s.
    RestartBackoff();
    RestartBackoff(std::chrono::milliseconds first, std::chrono::milliseconds longest);

    // Waits until a restart is due: at once unless the last restart failed. Logs the pause once
    // each time its length changes.
    void waitUntilDue() EXCLUDES(mLock);
    // Whether a restart is due now; a caller that took a lock after waitUntilDue() checks this
    // again, since another restart may have failed meanwhile.
    bool isDue() EXCLUDES(mLock);
    // Records how a restart ended.
    void restartDone(bool succeeded) EXCLUDES(mLock);
    // Ends the pauses for good (the daemon is going away): waits return at once.
    void cancel() EXCLUDES(mLock);
    // Restarts that failed in a row, up to now.
    int failures() EXCLUDES(mLock);
    // The pause owed before the next restart, counted from the end of the last one.
    std::chrono::milliseconds pause() EXCLUDES(mLock);

    RestartBackoff(const RestartBackoff&) = delete;
    RestartBackoff& operator=(const RestartBackoff&) = delete;

  private:
    std::chrono::milliseconds pauseLocked() REQUIRES(mLock);

    const std::chrono::milliseconds mFirst;
    const std::chrono::milliseconds mLongest;
    std::mutex mLock;
    std::condition_variable mCond;
    int mFailures GUARDED_BY(mLock);  // restarts failed in a row
    Clock::time_point mDue GUARDED_BY(mLock);
    std::chrono::milliseconds mLoggedPause GUARDED_BY(mLock);
    bool mCancelled GUARDED_BY(mLock);
};

}  // namespace NimboManager
}  // namespace android
