#define LOG_TAG "NimboManagerServer"

#include "NimboTimer.h"

#include <android-base/logging.h>
#include <errno.h>
#include <pthread.h>

#include <system_error>

namespace android {
namespace NimboManager {

namespace {

// The timer whose thread this is, if any: lets stop() notice a call from its own callback.
thread_local const NimboTimer* tCurrentTimer = nullptr;

}  // namespace

NimboTimer::~NimboTimer() {
    std::thread thread;
    {
        std::lock_guard<std::mutex> lock(mMutex);
        mQuit = true;
        mRunning = false;
        thread = std::move(mThread);
    }
    mCond.notify_all();
    if (!thread.joinable()) return;
    if (thread.get_id() == std::this_thread::get_id()) {
        thread.detach();  // destroyed from its own callback
    } else {
        thread.join();
    }
}

int NimboTimer::start(std::chrono::milliseconds duration, Callback callback) {
    if (!callback) return -EINVAL;
    std::lock_guard<std::mutex> lock(mMutex);
    if (mRunning) return -EBUSY;
    if (!mThread.joinable()) {
        try {
            mThread = std::thread(&NimboTimer::timer, this);
        } catch (const std::system_error& e) {
            LOG(ERROR) << "start: cannot make the timer's thread: " << e.what();
            return e.code().value() > 0 ? -e.code().value() : -EAGAIN;
        }
    }
    mDuration = duration;
    mCallback = std::move(callback);
    mDeadline = Clock::now() + duration;
    mRunning = true;
    // A thread that waits for an earlier deadline notices the new one when that wait ends; only
    // a parked one, or one whose wait ends after the new expiry, needs waking.
    if (mWaitEnd > mDeadline) mCond.notify_all();
    return 0;
}

int NimboTimer::restart() {
    std::lock_guard<std::mutex> lock(mMutex);
    if (!mRunning) return -ENODEV;
    // Later than the thread's wait: it waits on when that ends.
    mDeadline = Clock::now() + mDuration;
    return 0;
}

void NimboTimer::stop() {
    if (tCurrentTimer == this) {
        // Called from the callback, which holds the mutex: the thread parks once it returns.
        mRunning = false;
        return;
    }
    // Taking the mutex waits for a callback under way; the thread parks when its wait ends.
    std::lock_guard<std::mutex> lock(mMutex);
    mRunning = false;
}

bool NimboTimer::isUp() {
    std::lock_guard<std::mutex> lock(mMutex);
    return mRunning;
}

void NimboTimer::timer() {
    pthread_setname_np(pthread_self(), mThreadName);
    tCurrentTimer = this;
    std::unique_lock<std::mutex> lock(mMutex);
    android::base::ScopedLockAssertion locked(mMutex);
    while (!mQuit) {
        if (!mRunning) {
            mWaitEnd = Clock::time_point::max();
            mCond.wait(lock);
            continue;
        }
        const Clock::time_point now = Clock::now();
        if (now < mDeadline) {
            // Restarts move the deadline on; a wake-up before it (a start, or a spurious one)
            // calls nothing.
            mWaitEnd = mDeadline;
            mCond.wait_until(lock, mWaitEnd);
            continue;
        }
        // Expired, and still running: a stop that came meanwhile has taken the mutex first.
        mDeadline = now + mDuration;
        mCallback();
    }
}

}  // namespace NimboManager
}  // namespace android
