#include "PendingFileTransfer.h"

namespace android {
namespace NimboManager {

PendingFileTransfer::Outcome PendingFileTransfer::exchange(const std::string& path,
                                                           std::chrono::milliseconds bound,
                                                           const std::function<int()>& send) {
    std::unique_lock<std::mutex> lock(mLock);
    android::base::ScopedLockAssertion locked(mLock);
    mDone = false;
    mPath = path;
    Outcome outcome;
    outcome.sent = send();
    if (outcome.sent != 0) return outcome;
    const auto deadline = std::chrono::steady_clock::now() + bound;
    if (mCond.wait_until(lock, deadline, [&]() REQUIRES(mLock) { return mDone; })) {
        outcome.answer = mResult;
    }
    return outcome;
}

bool PendingFileTransfer::complete(const std::string& path, int error) {
    {
        std::lock_guard<std::mutex> lock(mLock);
        if (path != mPath) return false;
        mDone = true;
        mResult = error;
    }
    mCond.notify_all();
    return true;
}

}  // namespace NimboManager
}  // namespace android
