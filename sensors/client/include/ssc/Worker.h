/*
 * A background thread running queued tasks one at a time, first in, first out. Each connection
 * owns one, so its indications, reconnection and final release run in the order they arrived.
 */
#pragma once

#include <android-base/thread_annotations.h>
#include <stddef.h>

#include <atomic>
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

namespace ssc {

class Worker {
  public:
    using Task = std::function<void()>;

    // Starts the thread; throws std::system_error when it cannot be started.
    Worker();
    // Join(), then discards any task still queued. From the worker's own thread (a task
    // destroying its worker) it logs, discards the tasks queued behind the running one and lets
    // the thread end by itself once that task returns.
    ~Worker();
    Worker(const Worker&) = delete;
    Worker& operator=(const Worker&) = delete;

    // Queues a copy of |task| unless the worker is closed (the task is then dropped silently).
    // |close| makes it the last task: every later one is refused.
    void AddTask(const Task& task, bool close = false);
    // Stops the worker after the tasks already queued have run, and waits for its thread. Returns
    // at once when it is already stopped; from the worker's own thread it only logs.
    void Join();
    // Blocks until the queue is not empty or the worker has stopped.
    void Wait();
    // Queued tasks, the running one included.
    size_t task_count();
    // True on the worker's own thread.
    bool OnWorkerThread() const;

  private:
    // Shared with the thread, so a worker destroyed from its own thread leaves the thread
    // something valid to finish with.
    struct State {
        std::atomic<bool> running{true};
        std::atomic<bool> closed{false};
        std::mutex mutex;
        std::condition_variable cond;
        std::deque<Task> tasks GUARDED_BY(mutex);

        void Work();
        void ProcessTasks();
    };

    std::shared_ptr<State> state;
    std::thread thread;
};

}  // namespace ssc
