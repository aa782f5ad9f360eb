#include <hidl/TaskRunner.h>
#include <pthread.h>

#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>

namespace android {
namespace hardware {
namespace details {

// Shared with the thread, which may outlive the runner by the task it is running.
struct TaskRunner::Shared {
    std::mutex lock;
    std::condition_variable cond;
    std::deque<std::function<void()>> queue;
    size_t limit = 0;
    bool started = false;
    bool threadRunning = false;
    bool stopped = false;
};

namespace {

void serve(const std::shared_ptr<TaskRunner::Shared>& shared);

}  // namespace

TaskRunner::TaskRunner() : mShared(std::make_shared<Shared>()) {}

TaskRunner::~TaskRunner() {
    std::lock_guard<std::mutex> lock(mShared->lock);
    mShared->stopped = true;
    mShared->queue.clear();
    mShared->cond.notify_all();
}

void TaskRunner::start(size_t limit) {
    std::lock_guard<std::mutex> lock(mShared->lock);
    mShared->limit = limit;
    mShared->started = true;
}

bool TaskRunner::push(const std::function<void()>& task) {
    std::lock_guard<std::mutex> lock(mShared->lock);
    if (!mShared->started || mShared->stopped || mShared->queue.size() >= mShared->limit) {
        return false;
    }
    mShared->queue.push_back(task);
    if (!mShared->threadRunning) {
        // The thread starts with the first task, so wrappers that never queue cost no thread.
        mShared->threadRunning = true;
        std::thread(serve, mShared).detach();
    }
    mShared->cond.notify_one();
    return true;
}

namespace {

void serve(const std::shared_ptr<TaskRunner::Shared>& shared) {
    pthread_setname_np(pthread_self(), "HidlPassthrough");
    std::unique_lock<std::mutex> lock(shared->lock);
    for (;;) {
        shared->cond.wait(lock, [&] { return shared->stopped || !shared->queue.empty(); });
        if (shared->stopped) return;
        std::function<void()> task = std::move(shared->queue.front());
        shared->queue.pop_front();
        lock.unlock();
        task();
        task = nullptr;
        lock.lock();
    }
}

}  // namespace

}  // namespace details
}  // namespace hardware
}  // namespace android
