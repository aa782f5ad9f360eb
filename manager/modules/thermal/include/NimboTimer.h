/*
 * A periodic timer with a thread of its own: once started, it calls its callback every |duration|
 * for as long as nobody restarts it; restart() pushes the next expiry a full period away.
 *
 * The callback runs on the timer's thread with the timer's mutex held, so stop() waits for a
 * running callback before it joins the thread, and restart() waits for it too. A callback must
 * therefore be short and must not wait for anything that waits for this timer; in particular it
 * must not start, restart or stop its own timer (a stop from inside the callback only ends the
 * timer after the callback returns; the next stop from another thread joins the thread).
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

    // |threadName| names the timer's thread (at most 15 characters), for traces and debuggers.
    explicit NimboTimer(const char* threadName = "timer")
        : mThreadName(threadName), mRunning(false), mGeneration(0) {}
    // Stops the timer.
    ~NimboTimer();

    // Starts the thread; -EINVAL for an empty callback, -EBUSY while the timer has a thread.
    int start(std::chrono::milliseconds duration, Callback callback) EXCLUDES(mMutex);
    // Postpones the next expiry by a full period; -ENODEV unless the timer runs.
    int restart() EXCLUDES(mMutex);
    // Ends the timer and joins its thread (after a running callback returns). Afterwards the
    // timer has no thread and can be started again.
    void stop() NO_THREAD_SAFETY_ANALYSIS;  // also called from the callback, mutex held
    // Whether the timer runs.
    bool isUp() EXCLUDES(mMutex);

    NimboTimer(const NimboTimer&) = delete;
    NimboTimer& operator=(const NimboTimer&) = delete;

  private:
    void timer(uint64_t generation, std::chrono::milliseconds duration, Callback callback);
    bool runningLocked(uint64_t generation) REQUIRES(mMutex) {
        return mRunning && mGeneration == generation;
    }

    const char* const mThreadName;
    std::thread mThread GUARDED_BY(mMutex);
    std::mutex mMutex;
    std::condition_variable mCond;
    bool mRunning GUARDED_BY(mMutex);
    // Moves on with every start, so a thread that is still ending after a stop never serves the
    // timer's next run.
    uint64_t mGeneration GUARDED_BY(mMutex);
};

}  // namespace NimboManager
}  // namespace android
