// A pending file transfer without a chip: the answers a request gets, matched by path, whether
// they come during the send, after it, too late or for another path, and a send that fails.

#include "PendingFileTransfer.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <string>
#include <thread>

namespace android {
namespace NimboManager {
namespace {

using namespace std::chrono_literals;

// Long enough that an answer given from another thread comes well within it.
constexpr auto kAnsweredBound = 10s;

// The send of a request that a thread of the "chip" answers for |path| with |error|, while the
// sender still holds the transfer (the answer waits until the sender's wait begins).
class AnsweringChip {
  public:
    explicit AnsweringChip(PendingFileTransfer& transfer) : mTransfer(transfer) {}
    ~AnsweringChip() {
        if (mThread.joinable()) mThread.join();
    }
    int answer(const std::string& path, int error) {
        mThread =
                std::thread([this, path, error] { mCompleted = mTransfer.complete(path, error); });
        return 0;
    }
    // Whether the answer completed the request; waits for it.
    bool completed() {
        mThread.join();
        return mCompleted;
    }

  private:
    PendingFileTransfer& mTransfer;
    std::thread mThread;
    bool mCompleted = false;
};

TEST(PendingFileTransferTest, AnAnswerGivenDuringTheSendIsTheOutcome) {
    PendingFileTransfer transfer;
    for (int error : {0, 12}) {
        AnsweringChip chip(transfer);
        const PendingFileTransfer::Outcome outcome = transfer.exchange(
                "/data/a", kAnsweredBound, [&] { return chip.answer("/data/a", error); });
        EXPECT_EQ(outcome.sent, 0);
        ASSERT_TRUE(outcome.answer.has_value());
        EXPECT_EQ(*outcome.answer, error);
        EXPECT_TRUE(chip.completed());
    }
}

TEST(PendingFileTransferTest, AnAnswerForAnotherPathIsObsoleteAndTheRequestTimesOut) {
    PendingFileTransfer transfer;
    AnsweringChip chip(transfer);
    const auto outcome =
            transfer.exchange("/data/a", 50ms, [&] { return chip.answer("/data/b", 0); });
    EXPECT_EQ(outcome.sent, 0);
    EXPECT_FALSE(outcome.answer.has_value());
    EXPECT_FALSE(chip.completed());
}

TEST(PendingFileTransferTest, ALateAnswerDoesNotCompleteTheNextRequest) {
    PendingFileTransfer transfer;
    EXPECT_FALSE(transfer.exchange("/data/a", 10ms, [] { return 0; }).answer.has_value());
    // The answer to the request given up on comes before the next request is made.
    EXPECT_TRUE(transfer.complete("/data/a", 3));

    AnsweringChip chip(transfer);
    const auto outcome =
            transfer.exchange("/data/b", kAnsweredBound, [&] { return chip.answer("/data/b", 0); });
    ASSERT_TRUE(outcome.answer.has_value());
    EXPECT_EQ(*outcome.answer, 0);
}

TEST(PendingFileTransferTest, ASendThatFailsIsTheOutcomeAndNothingIsAwaited) {
    PendingFileTransfer transfer;
    const auto begin = std::chrono::steady_clock::now();
    const auto outcome = transfer.exchange("/data/a", kAnsweredBound, [] { return -EPIPE; });
    EXPECT_EQ(outcome.sent, -EPIPE);
    EXPECT_FALSE(outcome.answer.has_value());
    EXPECT_LT(std::chrono::steady_clock::now() - begin, kAnsweredBound / 2);
}

}  // namespace
}  // namespace NimboManager
}  // namespace android
