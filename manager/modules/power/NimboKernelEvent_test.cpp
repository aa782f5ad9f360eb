#include "NimboKernelEvent.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "kdev/HostTesting.h"
#include "nimbo_sim/SimulatorFixture.h"
#include "testing/WaitFor.h"

namespace android {
namespace NimboPowerKite {
namespace {

using nimbo_sim::HasLogStartingWith;
using nimbo_sim::SimulatorFixture;

using testing_support::WaitFor;

constexpr char kTag[] = "NimboKernelEvent";

// The ids of this process's threads.
std::set<std::string> ThreadIds() {
    std::set<std::string> ids;
    for (const auto& entry : std::filesystem::directory_iterator("/proc/self/task")) {
        ids.insert(entry.path().filename().string());
    }
    return ids;
}

class NimboKernelEventTest : public ::testing::Test {
  protected:
    void SetUp() override { ASSERT_EQ(env.start(), 0); }

    NimboKernelEvent::Callback recorder() {
        return [this](int value) {
            std::lock_guard<std::mutex> guard(lock);
            values.push_back(value);
        };
    }
    size_t received() {
        std::lock_guard<std::mutex> guard(lock);
        return values.size();
    }
    // Starts |events| and raises an event once its listener has armed the attribute with its
    // first read (an event before that is acknowledged by that read, as on the phone).
    void startAndRaise(NimboKernelEvent& events, char value) {
        uint64_t reads = env.sim.errorEventReads();
        ASSERT_EQ(events.startListeningKernelEventThread(), 0);
        ASSERT_TRUE(WaitFor([&] { return env.sim.errorEventReads() > reads; }));
        env.sim.raiseErrorEvent(value);
    }

    SimulatorFixture env;
    std::mutex lock;
    std::vector<int> values;
};

TEST_F(NimboKernelEventTest, AnEventReachesTheCallbackAsAnUnsignedByte) {
    NimboKernelEvent events(recorder());
    startAndRaise(events, '1');
    ASSERT_TRUE(WaitFor([&] { return received() == 1; }));
    EXPECT_EQ(values[0], 49);
    EXPECT_TRUE(env.logs.contains(ANDROID_LOG_ERROR, kTag,
                                  "eventReportingThread: observed error event: value = 1"));

    // A value above 127 is not sign-extended.
    size_t before = received();
    env.sim.raiseErrorEvent(static_cast<char>(0xe9));
    ASSERT_TRUE(WaitFor([&] { return received() == before + 1; }));
    EXPECT_EQ(values.back(), 0xe9);
    events.stopListeningKernelEventThread();
}

TEST_F(NimboKernelEventTest, PollFailureIsLoggedAndTheListenerGoesOn) {
    NimboKernelEvent events(recorder());
    kdev::testing::FailPolls(ENOMEM, 2);
    startAndRaise(events, '1');
    // Both failures are logged; the event raised meanwhile is still delivered.
    ASSERT_TRUE(WaitFor([&] { return received() == 1; }));
    EXPECT_EQ(
            env.logs.count("eventReportingThread: poll failed: errno = " + std::to_string(ENOMEM)),
            2u);
    env.sim.raiseErrorEvent('2');
    ASSERT_TRUE(WaitFor([&] { return received() == 2; }));

    // A listener whose polls keep failing still stops when asked.
    kdev::testing::FailPolls(ENOMEM, 1000000);
    env.sim.raiseErrorEvent('3');
    ASSERT_TRUE(WaitFor([&] {
        return env.logs.count("eventReportingThread: poll failed: errno = " +
                              std::to_string(ENOMEM)) > 2;
    }));
    events.stopListeningKernelEventThread();
    kdev::testing::FailPolls(0, 0);
}

TEST_F(NimboKernelEventTest, NoEventWithoutAChange) {
    NimboKernelEvent events(recorder());
    startAndRaise(events, '2');
    ASSERT_TRUE(WaitFor([&] { return received() == 1; }));
    // The change was read: no further callback until the next event.
    EXPECT_FALSE(WaitFor([&] { return received() > 1; }, std::chrono::milliseconds(200)));
    env.sim.raiseErrorEvent('3');
    ASSERT_TRUE(WaitFor([&] { return received() == 2; }));
    EXPECT_EQ(values[1], '3');
    events.stopListeningKernelEventThread();
}

TEST_F(NimboKernelEventTest, StartAndStopInEveryOrder) {
    std::atomic<int> calls{0};
    NimboKernelEvent events([&](int) { ++calls; });
    events.stopListeningKernelEventThread();  // never started
    ASSERT_EQ(events.startListeningKernelEventThread(), 0);
    events.stopListeningKernelEventThread();
    events.stopListeningKernelEventThread();  // twice
    uint64_t reads = env.sim.errorEventReads();
    ASSERT_EQ(events.startListeningKernelEventThread(), 0);
    ASSERT_TRUE(WaitFor([&] { return env.sim.errorEventReads() > reads; }));

    // A second start while running: logged, and one listener remains.
    startAndRaise(events, '1');
    EXPECT_TRUE(HasLogStartingWith(env.logs, ANDROID_LOG_ERROR, kTag,
                                   "startListeningKernelEventThread: leaked a file descriptor: "
                                   "fd = "));
    ASSERT_TRUE(WaitFor([&] { return calls == 1; }));
    EXPECT_FALSE(WaitFor([&] { return calls > 1; }, std::chrono::milliseconds(200)));
    events.stopListeningKernelEventThread();
    // The destructor copes with a listener still running.
    ASSERT_EQ(events.startListeningKernelEventThread(), 0);
}

TEST_F(NimboKernelEventTest, ListenerWithoutAttributeEndsAndStopStillCompletes) {
    env.sim.stop();
    const std::set<std::string> threadsBefore = ThreadIds();
    NimboKernelEvent events(recorder());
    ASSERT_EQ(events.startListeningKernelEventThread(), 0);
    ASSERT_TRUE(env.logs.waitFor(ANDROID_LOG_ERROR, kTag,
                                 "eventReportingThread: failed to open event reporting file: "
                                 "errno = 2"));
    // The listener logs before it closes its end of the pipe: wait until it has really ended.
    // Its id tells it apart: another thread ending meanwhile would satisfy a count.
    ASSERT_TRUE(WaitFor([&] {
        const std::set<std::string> now = ThreadIds();
        return std::includes(threadsBefore.begin(), threadsBefore.end(), now.begin(), now.end());
    }));
    // The reader has gone: the stop byte cannot be written, and the process carries on.
    events.stopListeningKernelEventThread();
    EXPECT_TRUE(env.logs.contains(ANDROID_LOG_ERROR, kTag,
                                  "stopListeningKernelEventThread: failed to write to pipe file, "
                                  "errno = 32"));
    events.stopListeningKernelEventThread();
}

TEST_F(NimboKernelEventTest, EmptyCallbackAndASlowCallback) {
    {
        NimboKernelEvent events(nullptr);
        startAndRaise(events, '5');
        ASSERT_TRUE(env.logs.waitFor(ANDROID_LOG_ERROR, kTag,
                                     "eventReportingThread: observed error event: value = 5"));
        events.stopListeningKernelEventThread();
    }
    // A callback still running when the object goes is waited for, not cut off.
    std::atomic<bool> finished{false};
    std::atomic<bool> entered{false};
    {
        NimboKernelEvent events([&](int) {
            entered = true;
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
            finished = true;
        });
        startAndRaise(events, '6');
        ASSERT_TRUE(WaitFor([&] { return entered.load(); }));
    }
    EXPECT_TRUE(finished);
}

}  // namespace
}  // namespace NimboPowerKite
}  // namespace android
