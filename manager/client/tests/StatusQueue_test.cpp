// The status queue without a chip: its thread handles what is queued in arrival order, a take
// after the queue was emptied finds nothing, and its thread ends when asked or with the queue.

#include "StatusQueue.h"

#include <gtest/gtest.h>
#include <testing/WaitFor.h>

#include <atomic>
#include <mutex>
#include <vector>

namespace android {
namespace NimboManager {
namespace {

using testing_support::WaitFor;

StatusQueue::Response StatusOf(NimboManagerService::Service service) {
    StatusQueue::Response response;
    response.set_service(service);
    response.set_status(NimboManagerService::STARTED);
    return response;
}

// A handler thread that takes and records each message, as the manager's loop does.
class RecordingHandler {
  public:
    explicit RecordingHandler(StatusQueue& queue) : mQueue(queue) {}
    void operator()() {
        while (mQueue.waitForMessage()) {
            const std::optional<StatusQueue::Response> response = mQueue.take();
            if (!response) continue;
            std::lock_guard<std::mutex> lock(mLock);
            mServices.push_back(response->service());
        }
        mEnded = true;
    }
    std::vector<int> services() {
        std::lock_guard<std::mutex> lock(mLock);
        return mServices;
    }
    bool ended() const { return mEnded; }

  private:
    StatusQueue& mQueue;
    std::mutex mLock;
    std::vector<int> mServices;
    std::atomic<bool> mEnded{false};
};

TEST(StatusQueueTest, ItsThreadHandlesMessagesInArrivalOrderUntilStopped) {
    StatusQueue queue;
    RecordingHandler handler(queue);
    queue.startHandlerThread([&] { handler(); });
    for (auto service : {NimboManagerService::SERVICE_5, NimboManagerService::SERVICE_2,
                         NimboManagerService::SERVICE_7}) {
        queue.push(StatusOf(service));
    }
    ASSERT_TRUE(WaitFor([&] { return handler.services().size() == 3; }));
    EXPECT_EQ(handler.services(), (std::vector<int>{5, 2, 7}));
    EXPECT_EQ(queue.size(), 0u);
    EXPECT_FALSE(handler.ended());

    queue.stopHandlerThread();  // joins the thread, which was waiting for a message
    EXPECT_TRUE(handler.ended());
}

TEST(StatusQueueTest, ATakeAfterTheQueueWasEmptiedFindsNothing) {
    StatusQueue queue;
    queue.push(StatusOf(NimboManagerService::SERVICE_3));
    queue.push(StatusOf(NimboManagerService::SERVICE_4));
    EXPECT_EQ(queue.size(), 2u);
    std::optional<StatusQueue::Response> first = queue.take();
    ASSERT_TRUE(first.has_value());
    EXPECT_EQ(first->service(), NimboManagerService::SERVICE_3);

    queue.clear();  // a fatal restart drops the powered-off chip's messages
    EXPECT_EQ(queue.size(), 0u);
    EXPECT_FALSE(queue.take().has_value());
}

TEST(StatusQueueTest, ItsThreadEndsWithTheQueue) {
    std::atomic<bool> ended{false};
    {
        StatusQueue queue;
        queue.startHandlerThread([&] {
            while (queue.waitForMessage()) queue.take();
            ended = true;
        });
    }
    EXPECT_TRUE(ended);
}

// A daemon that ends before its start-up stops a queue whose thread never began.
TEST(StatusQueueTest, StoppingAQueueWhoseThreadNeverBeganEndsNothing) {
    StatusQueue queue;
    queue.stopHandlerThread();
    queue.push({});
    EXPECT_EQ(queue.size(), 1u);
}

}  // namespace
}  // namespace NimboManager
}  // namespace android
