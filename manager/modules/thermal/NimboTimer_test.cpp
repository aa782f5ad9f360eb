#include "NimboTimer.h"

#include <errno.h>
#include <gtest/gtest.h>
#include <testing/WaitFor.h>

#include <atomic>
#include <chrono>
#include <thread>

namespace android {
namespace NimboManager {
namespace {

using std::chrono::milliseconds;
using testing_support::WaitFor;

TEST(NimboTimerTest, ResultsFollowTheTimersLifeAndAStoppedTimerStartsAfresh) {
    NimboTimer timer;
    std::atomic<int> fired{0};
    auto count = [&] { ++fired; };

    EXPECT_EQ(timer.restart(), -ENODEV);
    EXPECT_FALSE(timer.isUp());
    EXPECT_EQ(timer.start(milliseconds(5), nullptr), -EINVAL);
    EXPECT_FALSE(timer.isUp());

    ASSERT_EQ(timer.start(milliseconds(5), count), 0);
    EXPECT_TRUE(timer.isUp());
    EXPECT_EQ(timer.start(milliseconds(5), count), -EBUSY);
    EXPECT_EQ(timer.restart(), 0);
    ASSERT_TRUE(WaitFor([&] { return fired >= 3; }));  // fires every period

    timer.stop();
    EXPECT_FALSE(timer.isUp());
    EXPECT_EQ(timer.restart(), -ENODEV);
    timer.stop();  // a second stop is harmless

    const int before = fired;
    ASSERT_EQ(timer.start(milliseconds(5), count), 0);
    EXPECT_TRUE(timer.isUp());
    EXPECT_TRUE(WaitFor([&] { return fired > before; }));
}

TEST(NimboTimerTest, RestartedMoreOftenThanItsPeriodItNeverFires) {
    NimboTimer timer;
    std::atomic<int> fired{0};
    ASSERT_EQ(timer.start(milliseconds(400), [&] { ++fired; }), 0);
    const auto end = std::chrono::steady_clock::now() + milliseconds(1500);
    while (std::chrono::steady_clock::now() < end) {
        ASSERT_EQ(timer.restart(), 0);
        std::this_thread::sleep_for(milliseconds(10));  // the heartbeat's pace, not a sync
    }
    EXPECT_EQ(fired, 0);
    // Left alone, it fires.
    EXPECT_TRUE(WaitFor([&] { return fired > 0; }));
}

// The watchdog's case: the callback hands the work to another thread, which stops the timer that
// fired while the callback may still run. The stop waits for the callback and joins the thread.
TEST(NimboTimerTest, AnotherThreadStartedByTheCallbackStopsTheTimer) {
    NimboTimer timer;
    std::atomic<int> fired{0};
    std::atomic<bool> stopped{false};
    std::thread stopper;
    ASSERT_EQ(timer.start(milliseconds(5),
                          [&] {
                              if (fired++ > 0) return;
                              stopper = std::thread([&] {
                                  timer.stop();
                                  stopped = true;
                              });
                          }),
              0);
    ASSERT_TRUE(WaitFor([&] { return stopped.load(); }));
    stopper.join();
    EXPECT_FALSE(timer.isUp());
    // It can be started again, as after the power cycle.
    ASSERT_EQ(timer.start(milliseconds(5), [] {}), 0);
    EXPECT_TRUE(timer.isUp());
}

TEST(NimboTimerTest, StopFromItsOwnCallbackNeitherDeadlocksNorJoinsItself) {
    NimboTimer timer;
    std::atomic<int> fired{0};
    ASSERT_EQ(timer.start(milliseconds(5),
                          [&] {
                              ++fired;
                              timer.stop();
                          }),
              0);
    ASSERT_TRUE(WaitFor([&] { return !timer.isUp(); }));
    // The thread stays until a stop from outside joins it.
    EXPECT_EQ(timer.start(milliseconds(5), [] {}), -EBUSY);
    timer.stop();
    EXPECT_EQ(fired, 1);
    EXPECT_EQ(timer.start(milliseconds(5), [] {}), 0);
}

}  // namespace
}  // namespace NimboManager
}  // namespace android
