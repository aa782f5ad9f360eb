#define LOG_TAG "NimboManagerServer"

#include "RestartBackoff.h"

#include <android-base/logging.h>

namespace android {
namespace NimboManager {

using namespace std::chrono_literals;

RestartBackoff::RestartBackoff() : RestartBackoff(100ms, 5000ms) {}

RestartBackoff::RestartBackoff(std::chrono::milliseconds first, std::chrono::milliseconds longest)
    : mFirst(first),
      mLongest(longest),
      mFailures(0),
      mDue(Clock::now()),
      mLoggedPause(0ms),
      mCancelled(false) {}

std::chrono::milliseconds RestartBackoff::pauseLocked() {
    if (mFailures == 0 || mCancelled) return 0ms;
    std::chrono::milliseconds pause = mFirst;
    for (int i = 1; i < mFailures && pause < mLongest; ++i) pause *= 2;
    return std::min(pause, mLongest);
}

std::chrono::milliseconds RestartBackoff::pause() {
    std::lock_guard<std::mutex> lock(mLock);
    return pauseLocked();
}

void RestartBackoff::waitUntilDue() {
    std::unique_lock<std::mutex> lock(mLock);
    android::base::ScopedLockAssertion locked(mLock);
    const std::chrono::milliseconds pause = pauseLocked();
    if (pause.count() > 0 && pause != mLoggedPause) {
        LOG(WARNING) << "rebootNimbo: " << mFailures << " restart(s) in a row failed; waiting "
                     << pause.count() << " ms between restarts";
        mLoggedPause = pause;
    }
    mCond.wait_until(lock, mDue, [&]() REQUIRES(mLock) { return mCancelled; });
}

bool RestartBackoff::isDue() {
    std::lock_guard<std::mutex> lock(mLock);
    return mCancelled || Clock::now() >= mDue;
}

void RestartBackoff::restartDone(bool succeeded) {
    std::lock_guard<std::mutex> lock(mLock);
    if (succeeded) {
        if (mFailures > 0) {
            LOG(INFO) << "rebootNimbo: restart succeeded after " << mFailures
                      << " failed one(s); no more waiting between restarts";
        }
        mFailures = 0;
        mLoggedPause = 0ms;
    } else {
        ++mFailures;
    }
    mDue = Clock::now() + pauseLocked();
}

void RestartBackoff::cancel() {
    std::lock_guard<std::mutex> lock(mLock);
    mCancelled = true;
    mCond.notify_all();
}

int RestartBackoff::failures() {
    std::lock_guard<std::mutex> lock(mLock);
    return mFailures;
}

}  // namespace NimboManager
}  // namespace android
