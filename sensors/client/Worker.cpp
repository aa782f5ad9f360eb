#include "ssc/Worker.h"

#include <pthread.h>

#include "ssc/Log.h"

namespace ssc {

Worker::Worker() : state(std::make_shared<State>()) {
    std::shared_ptr<State> shared = state;
    thread = std::thread([shared] {
        pthread_setname_np(pthread_self(), "ssc worker");
        shared->Work();
    });
}

Worker::~Worker() {
    if (OnWorkerThread()) {
        log(LOG_LEVEL_ERROR, "Cannot destroy worker from its own thread");
        std::lock_guard<std::mutex> guard(state->mutex);
        state->closed = true;
        state->running = false;
        // Keep the running task (at the head) for the thread to remove when it returns.
        if (!state->tasks.empty()) state->tasks.erase(state->tasks.begin() + 1, state->tasks.end());
        state->cond.notify_all();
        thread.detach();
        return;
    }
    Join();
    std::lock_guard<std::mutex> guard(state->mutex);
    state->tasks.clear();
}

void Worker::AddTask(const Task& task, bool close) {
    // Held to the signal: once the task is queued it may run and end the worker meanwhile.
    std::shared_ptr<State> shared = state;
    {
        std::lock_guard<std::mutex> guard(shared->mutex);
        if (shared->closed) return;
        shared->closed = close;
        shared->tasks.push_back(task);
    }
    // Signalled once the mutex is free, so that the woken thread does not wake only to wait for
    // it. The thread looks at the queue under the mutex before it waits, so it cannot miss the
    // task.
    shared->cond.notify_all();
}

void Worker::Join() {
    if (!state->running) return;
    if (OnWorkerThread()) {
        log(LOG_LEVEL_ERROR, "Cannot destroy worker from its own thread");
        return;
    }
    {
        // Under the mutex, so the thread cannot miss the stop between its check and its wait.
        std::lock_guard<std::mutex> guard(state->mutex);
        if (!state->running) return;
        state->closed = true;
        state->running = false;
        state->cond.notify_all();
    }
    thread.join();
}

void Worker::Wait() {
    std::unique_lock<std::mutex> guard(state->mutex);
    state->cond.wait(guard, [this]() NO_THREAD_SAFETY_ANALYSIS {
        return !state->tasks.empty() || !state->running;
    });
}

size_t Worker::task_count() {
    std::lock_guard<std::mutex> guard(state->mutex);
    return state->tasks.size();
}

bool Worker::OnWorkerThread() const {
    return thread.get_id() == std::this_thread::get_id();
}

void Worker::State::Work() {
    while (running) {
        {
            std::unique_lock<std::mutex> guard(mutex);
            android::base::ScopedLockAssertion locked(mutex);
            while (tasks.empty() && running) cond.wait(guard);
        }
        ProcessTasks();
    }
    // Everything queued before the stop, the closing task included, still runs.
    ProcessTasks();
}

void Worker::State::ProcessTasks() {
    std::unique_lock<std::mutex> guard(mutex);
    android::base::ScopedLockAssertion locked(mutex);
    while (!tasks.empty()) {
        // The head stays queued (and counted) while it runs; a deque keeps its address while
        // other tasks are appended.
        Task& task = tasks.front();
        guard.unlock();
        task();
        guard.lock();
        tasks.pop_front();
    }
}

}  // namespace ssc
