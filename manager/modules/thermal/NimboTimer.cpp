#define LOG_TAG "NimboManagerServer"

#include "NimboTimer.h"

#include <android-base/logging.h>
#include <errno.h>
#include <pthread.h>

namespace android {
namespace NimboManager {

namespace {

// The timer whose thread this is, if any: lets stop() notice a call from its own callback.
thread_local const NimboTimer* tCurrentTimer = nullptr;

}  // namespace

NimboTimer::~NimboTimer() {
    stop();
}

int NimboTimer::start(std::chrono::milliseconds duration, Callback callback) {
    if (!callback) return -EINVAL;
    std::lock_guard<std::mutex> lock(mMutex);
    if (mThread.joinable()) return -EBUSY;
    mRunning = true;
    const uint64_t generation = ++mGeneration;
    mThread = std::thread(&NimboTimer::timer, this, generation, duration, std::move(callback));
    return 0;
}

int NimboTimer::restart() {
    std::lock_guard<std::mutex> lock(mMutex);
    if (!mRunning || !mThread.joinable()) return -ENODEV;
    mCond.notify_all();
    return 0;
}

void NimboTimer::stop() {
    if (tCurrentTimer == this) {
        // Called from the callback, which holds the mutex: the thread cannot join itself. It
        // ends once the callback returns; whoever stops the timer next joins it.
        LOG(ERROR) << "stop: called from the timer's own callback; the timer ends after it";
        mRunning = false;
        return;
    }
    std::thread thread;
    {
        std::lock_guard<std::mutex> lock(mMutex);
        thread = std::move(mThread);
        mRunning = false;
    }
    mCond.notify_all();
    if (thread.joinable()) thread.join();
}

bool NimboTimer::isUp() {
    std::lock_guard<std::mutex> lock(mMutex);
    return mRunning && mThread.joinable();
}

void NimboTimer::timer(uint64_t generation, std::chrono::milliseconds duration, Callback callback) {
    pthread_setname_np(pthread_self(), mThreadName);
    tCurrentTimer = this;
    std::unique_lock<std::mutex> lock(mMutex);
    android::base::ScopedLockAssertion locked(mMutex);
    while (runningLocked(generation)) {
        // Any wake-up before the period is over (restart, stop, or a spurious one) calls nothing
        // and the next wait is again a full period. A stop that came while the period ran out
        // wins: nothing is called after stop() has taken the mutex.
        if (mCond.wait_for(lock, duration) == std::cv_status::timeout &&
            runningLocked(generation)) {
            callback();
        }
    }
}

}  // namespace NimboManager
}  // namespace android
