/*
 * A bounded queue of tasks served in order by one thread of its own, for the oneway calls of a
 * pass-through object.
 */
#pragma once

#include <functional>
#include <memory>

namespace android {
namespace hardware {
namespace details {

class TaskRunner {
  public:
    static constexpr size_t kDefaultLimit = 3000;

    TaskRunner();
    // Stops the thread after the task it is running; tasks still queued are dropped.
    ~TaskRunner();
    TaskRunner(const TaskRunner&) = delete;
    TaskRunner& operator=(const TaskRunner&) = delete;

    // Sets the limit and starts the thread (idempotent).
    void start(size_t limit = kDefaultLimit);
    // Queues |task|; false when |limit| tasks already wait or the runner is not started.
    bool push(const std::function<void()>& task);

    struct Shared;

  private:
    std::shared_ptr<Shared> mShared;
};

}  // namespace details
}  // namespace hardware
}  // namespace android
