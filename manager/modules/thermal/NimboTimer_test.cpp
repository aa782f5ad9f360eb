#include "NimboTimer.h"

#include <errno.h>
#include <gtest/gtest.h>
#include <testing/WaitFor.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <set>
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
// fired while the callback may still run. The stop waits for the callback to return.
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

TEST(NimboTimerTest, StopFromItsOwnCallbackEndsItAfterTheCallback) {
    NimboTimer timer;
    std::atomic<int> fired{0};
    ASSERT_EQ(timer.start(milliseconds(5),
                          [&] {
                              ++fired;
                              timer.stop();
                          }),
              0);
    ASSERT_TRUE(WaitFor([&] { return !timer.isUp(); }));
    EXPECT_EQ(fired, 1);
    // Parked, not ended: a start from outside runs it again at once.
    std::atomic<int> again{0};
    ASSERT_EQ(timer.start(milliseconds(5), [&] { ++again; }), 0);
    EXPECT_TRUE(WaitFor([&] { return again > 0; }));
    EXPECT_EQ(fired, 1);
}

// A suspend stops the timers and the next resume starts them: the same thread serves every run,
// with the period and callback of the latest start, and nothing fires while stopped.
TEST(NimboTimerTest, OneThreadServesEveryRunAndAStoppedTimerCallsNothing) {
    NimboTimer timer;
    std::mutex lock;
    std::set<pid_t> threads;
    std::atomic<int> fired{0};
    for (int run = 0; run < 20; ++run) {
        const int before = fired;
        ASSERT_EQ(timer.start(milliseconds(1 + run % 3),
                              [&] {
                                  std::lock_guard<std::mutex> guard(lock);
                                  threads.insert(gettid());
                                  ++fired;
                              }),
                  0);
        ASSERT_TRUE(WaitFor([&] { return fired > before; }));
        timer.stop();
    }
    const int stopped = fired;
    // A long period started and stopped at once: the thread, still waiting for an earlier
    // deadline, must not call the old callback meanwhile.
    ASSERT_EQ(timer.start(milliseconds(60000), [&] { ++fired; }), 0);
    timer.stop();
    std::this_thread::sleep_for(milliseconds(20));  // longer than every earlier period
    EXPECT_EQ(fired, stopped);
    std::lock_guard<std::mutex> guard(lock);
    EXPECT_EQ(threads.size(), 1u);
    EXPECT_NE(threads.count(gettid()), 1u);
}

// A start with a shorter period than the wait the parked thread is in still fires on time.
TEST(NimboTimerTest, AShorterPeriodAfterALongOneFiresOnItsOwnPeriod) {
    NimboTimer timer;
    std::atomic<int> fired{0};
    ASSERT_EQ(timer.start(milliseconds(60000), [&] { ++fired; }), 0);
    timer.stop();
    ASSERT_EQ(timer.start(milliseconds(5), [&] { ++fired; }), 0);
    EXPECT_TRUE(WaitFor([&] { return fired >= 2; }, std::chrono::seconds(5)));
}

}  // namespace
}  // namespace NimboManager
}  // namespace android
