#include <hidl/RepeatedFailureLog.h>

namespace android {
namespace hardware {

RepeatedFailureLog::Verdict RepeatedFailureLog::count() {
    const auto now = mClock();
    std::lock_guard<std::mutex> lock(mLock);
    Verdict verdict;
    const bool periodPassed = !mAnyLine || now - mLastLine >= mPeriod;
    if (periodPassed && mCounted == 0) {
        verdict.logInFull = true;
    } else {
        mCounted++;
        if (!periodPassed) return verdict;
        verdict.summarized = mCounted;
        verdict.seconds = std::chrono::duration_cast<std::chrono::seconds>(now - mLastLine).count();
        mCounted = 0;
    }
    mAnyLine = true;
    mLastLine = now;
    return verdict;
}

}  // namespace hardware
}  // namespace android
