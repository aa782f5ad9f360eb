/*
 * A periodic timer with a thread of its own: once started, it calls its callback every |duration|
 * for as long as nobody restarts it; restart() pushes the next expiry a full period away.
 *
 * The thread is made by the first start() and lives until the timer is destroyed: stop() parks
 * it and the next start() hands it the new period and callback, so a timer that is stopped and
 * started at every suspend and resume of the chip makes no thread and joins none. Neither stop()
 * nor restart() wakes the parked or waiting thread: it looks at the deadline when its wait ends.
 *
 * The callback runs on the timer's thread with the timer's mutex held, so stop() waits for a
 * running callback before it returns (nothing is called once it has), and restart() waits for it
 * too. A callback must therefore be short and must not wait for anything that waits for this
 * timer; in particular it must not start or restart its own timer (it may stop it: the timer
 * then ends after the callback returns).
 *
 * Results are 0 or a negative errno.
 */
#pragma once

#include <android-base/thread_annotations.h>
#include <stdint.h>

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>

namespace android {
namespace NimboManager {

class NimboTimer {
  public:
    using Callback = std::function<void()>;
    using Clock = std::chrono::steady_clock;

    // |threadName| names the timer's thread (at most 15 characters), for traces and debuggers.
    explicit NimboTimer(const char* threadName = "timer")
        : mThreadName(threadName),
          mRunning(false),
          mQuit(false),
          mDuration(0),
          mWaitEnd(Clock::time_point::max()) {}
    // Stops the timer and ends its thread.
    ~NimboTimer();

    // Runs |callback| every |duration| from now on; -EINVAL for an empty callback, -EBUSY while
    // the timer runs, or the error of making the thread (first start only).
    int start(std::chrono::milliseconds duration, Callback callback) EXCLUDES(mMutex);
    // Postpones the next expiry by a full period; -ENODEV unless the timer runs.
    int restart() EXCLUDES(mMutex);
    // Ends the timer (after a running callback returns); it can be started again.
    void stop() NO_THREAD_SAFETY_ANALYSIS;  // also called from the callback, mutex held
    // Whether the timer runs.
    bool isUp() EXCLUDES(mMutex);

    NimboTimer(const NimboTimer&) = delete;
    NimboTimer& operator=(const NimboTimer&) = delete;

  private:
    void timer() EXCLUDES(mMutex);

    const char* const mThreadName;
    std::mutex mMutex;
    std::condition_variable mCond;
    std::thread mThread GUARDED_BY(mMutex);
    bool mRunning GUARDED_BY(mMutex);
    bool mQuit GUARDED_BY(mMutex);
    std::chrono::milliseconds mDuration GUARDED_BY(mMutex);
    Callback mCallback GUARDED_BY(mMutex);
    // The next expiry while running.
    Clock::time_point mDeadline GUARDED_BY(mMutex);
    // Where the thread's wait ends: max() while it is parked, waiting for a start.
    Clock::time_point mWaitEnd GUARDED_BY(mMutex);
};

}  // namespace NimboManager
}  // namespace android
