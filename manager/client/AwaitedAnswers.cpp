#include "AwaitedAnswers.h"

namespace android {
namespace NimboManager {

void AwaitedAnswers::expect(int32_t service) {
    std::lock_guard<std::mutex> lock(mLock);
    ++mAwaited[service];
}

void AwaitedAnswers::cancel(int32_t service) {
    received(service);
}

void AwaitedAnswers::received(int32_t service) {
    std::lock_guard<std::mutex> lock(mLock);
    auto it = mAwaited.find(service);
    // Unprompted (a service that exited on its own), or an answer that came after it was given
    // up for lost on an earlier connection.
    if (it == mAwaited.end()) return;
    if (--it->second == 0) mAwaited.erase(it);
    if (mAwaited.empty()) mCond.notify_all();
}

bool AwaitedAnswers::waitForAll(std::chrono::milliseconds bound) {
    std::unique_lock<std::mutex> lock(mLock);
    return mCond.wait_for(lock, bound, [&]() REQUIRES(mLock) { return mAwaited.empty(); });
}

std::map<int32_t, int> AwaitedAnswers::takeLost() {
    std::lock_guard<std::mutex> lock(mLock);
    std::map<int32_t, int> lost;
    lost.swap(mAwaited);
    return lost;
}

}  // namespace NimboManager
}  // namespace android
