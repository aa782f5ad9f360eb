#include "ssc/Worker.h"

#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <mutex>
#include <vector>

#include "testing/WaitFor.h"
#include "tests/TestLog.h"

namespace ssc {
namespace {

using testing_support::WaitFor;

// Task results, recorded in the order they ran.
class Record {
  public:
    Worker::Task task(int value) {
        return [this, value] {
            std::lock_guard<std::mutex> guard(mLock);
            mValues.push_back(value);
        };
    }
    std::vector<int> values() {
        std::lock_guard<std::mutex> guard(mLock);
        return mValues;
    }

  private:
    std::mutex mLock;
    std::vector<int> mValues;
};

TEST(SscWorkerTest, ClosingTaskRefusesLaterOnes) {
    Record record;
    Worker worker;
    worker.AddTask(record.task(1), true);
    worker.AddTask(record.task(2));
    worker.Join();
    EXPECT_EQ(record.values(), std::vector<int>{1});
}

TEST(SscWorkerTest, JoinRunsEveryQueuedTaskInOrderFirst) {
    Record record;
    Worker worker;
    std::atomic<bool> joining{false};
    // Holds the queue until Join is about to be called.
    worker.AddTask([&] {
        while (!joining) std::this_thread::yield();
    });
    for (int i = 1; i <= 3; ++i) worker.AddTask(record.task(i));
    EXPECT_GE(worker.task_count(), 3u);
    joining = true;
    worker.Join();
    EXPECT_EQ(record.values(), (std::vector<int>{1, 2, 3}));
    EXPECT_EQ(worker.task_count(), 0u);
    // Stopped: later tasks are dropped, a second Join returns at once.
    worker.AddTask(record.task(4));
    worker.Join();
    EXPECT_EQ(record.values().size(), 3u);
    worker.Wait();  // returns: the worker has stopped
}

TEST(SscWorkerTest, TasksRunOneAtATimeAndMayQueueMore) {
    Record record;
    Worker worker;
    worker.AddTask([&] {
        EXPECT_EQ(worker.task_count(), 1u);  // the running task stays counted
        worker.AddTask(record.task(2));
        record.task(1)();
    });
    ASSERT_TRUE(WaitFor([&] { return record.values().size() == 2; }));
    EXPECT_EQ(record.values(), (std::vector<int>{1, 2}));
}

TEST(SscWorkerTest, JoinFromItsOwnThreadOnlyLogs) {
    TestLog file;
    Record record;
    Worker worker;
    worker.AddTask([&] {
        worker.Join();
        record.task(1)();
    });
    worker.AddTask(record.task(2));
    ASSERT_TRUE(WaitFor([&] { return record.values().size() == 2; }));
    EXPECT_EQ(file.count("[ERROR] Cannot destroy worker from its own thread"), 1u);
    worker.AddTask(record.task(3));  // still running and open
    worker.Join();
    EXPECT_EQ(record.values(), (std::vector<int>{1, 2, 3}));
}

TEST(SscWorkerTest, DestroyedByItsOwnTaskDiscardsTheRest) {
    TestLog file;
    Record record;
    std::promise<void> destroyed;
    auto* worker = new Worker;
    std::promise<void> queued;
    worker->AddTask([&, worker] {
        queued.get_future().wait();
        delete worker;
        destroyed.set_value();
    });
    worker->AddTask(record.task(1));
    queued.set_value();
    destroyed.get_future().wait();
    EXPECT_TRUE(record.values().empty());
    EXPECT_EQ(file.count("[ERROR] Cannot destroy worker from its own thread"), 1u);
}

TEST(SscWorkerTest, IdleWorkerIsDestroyedAndWaitSeesQueuedWork) {
    { Worker idle; }
    Worker worker;
    std::promise<void> release;
    std::shared_future<void> gate = release.get_future().share();
    worker.AddTask([gate] { gate.wait(); });
    worker.Wait();  // not empty: returns at once
    EXPECT_EQ(worker.task_count(), 1u);
    release.set_value();
}

}  // namespace
}  // namespace ssc
