#include "StatusQueue.h"

#include <android-base/logging.h>

#include <utility>

namespace android {
namespace NimboManager {

StatusQueue::~StatusQueue() {
    if (mHandlerThread.joinable()) stopHandlerThread();
}

void StatusQueue::startHandlerThread(std::function<void()> body) {
    CHECK(!mHandlerThread.joinable());
    mHandlerThread = std::thread(std::move(body));
}

void StatusQueue::stopHandlerThread() {
    {
        std::lock_guard<std::mutex> lock(mQueueLock);
        mStopHandlerThread = true;
        mQueueCond.notify_one();
    }
    // A daemon that ends before its start-up began the thread has none to join.
    if (mHandlerThread.joinable()) mHandlerThread.join();
}

void StatusQueue::push(Response response) {
    std::lock_guard<std::mutex> lock(mQueueLock);
    mResponseQueue.push_back(std::move(response));
    mQueueCond.notify_one();
}

bool StatusQueue::waitForMessage() {
    std::unique_lock<std::mutex> lock(mQueueLock);
    android::base::ScopedLockAssertion locked(mQueueLock);
    mQueueCond.wait(lock, [&]() REQUIRES(mQueueLock) {
        return mStopHandlerThread || !mResponseQueue.empty();
    });
    return !mStopHandlerThread;
}

std::optional<StatusQueue::Response> StatusQueue::take() {
    std::lock_guard<std::mutex> lock(mQueueLock);
    if (mResponseQueue.empty()) return std::nullopt;
    Response response = std::move(mResponseQueue.front());
    mResponseQueue.pop_front();
    return response;
}

size_t StatusQueue::size() {
    std::lock_guard<std::mutex> lock(mQueueLock);
    return mResponseQueue.size();
}

void StatusQueue::clear() {
    std::lock_guard<std::mutex> lock(mQueueLock);
    std::deque<Response>().swap(mResponseQueue);
}

}  // namespace NimboManager
}  // namespace android
