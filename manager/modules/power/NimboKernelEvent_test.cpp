#include "NimboKernelEvent.h"

#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <vector>

#include "PowerTestSupport.h"
#include "testing/WaitFor.h"

namespace android {
namespace NimboPowerKite {
namespace {

using testing_support::WaitFor;

constexpr char kTag[] = "NimboKernelEvent";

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
    // Raises an event once the listener has the attribute open (an event before that is
    // acknowledged by the listener's first read, as on the phone).
    void raiseWhenListening(char value) {
        ASSERT_TRUE(WaitFor([&] { return env.sim.errorEventReaders() == 1; }));
        env.sim.raiseErrorEvent(value);
    }

    SimulatorFixture env;
    std::mutex lock;
    std::vector<int> values;
};

TEST_F(NimboKernelEventTest, AnEventReachesTheCallbackAsAnUnsignedByte) {
    NimboKernelEvent events(recorder());
    ASSERT_EQ(events.startListeningKernelEventThread(), 0);
    raiseWhenListening('1');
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

TEST_F(NimboKernelEventTest, NoEventWithoutAChange) {
    NimboKernelEvent events(recorder());
    ASSERT_EQ(events.startListeningKernelEventThread(), 0);
    raiseWhenListening('2');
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
    ASSERT_EQ(events.startListeningKernelEventThread(), 0);

    // A second start while running: logged, and one listener remains.
    ASSERT_EQ(events.startListeningKernelEventThread(), 0);
    EXPECT_TRUE(HasLogStartingWith(env.logs, ANDROID_LOG_ERROR, kTag,
                                   "startListeningKernelEventThread: leaked a file descriptor: "
                                   "fd = "));
    ASSERT_TRUE(WaitFor([&] { return env.sim.errorEventReaders() == 1; }));
    env.sim.raiseErrorEvent('1');
    ASSERT_TRUE(WaitFor([&] { return calls == 1; }));
    EXPECT_FALSE(WaitFor([&] { return calls > 1; }, std::chrono::milliseconds(200)));
    events.stopListeningKernelEventThread();
    // The destructor copes with a listener still running.
    ASSERT_EQ(events.startListeningKernelEventThread(), 0);
}

TEST_F(NimboKernelEventTest, ListenerWithoutAttributeEndsAndStopStillCompletes) {
    env.sim.stop();
    NimboKernelEvent events(recorder());
    ASSERT_EQ(events.startListeningKernelEventThread(), 0);
    ASSERT_TRUE(env.logs.waitFor(ANDROID_LOG_ERROR, kTag,
                                 "eventReportingThread: failed to open event reporting file: "
                                 "errno = 2"));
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
        ASSERT_EQ(events.startListeningKernelEventThread(), 0);
        raiseWhenListening('5');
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
        ASSERT_EQ(events.startListeningKernelEventThread(), 0);
        raiseWhenListening('6');
        ASSERT_TRUE(WaitFor([&] { return entered.load(); }));
    }
    EXPECT_TRUE(finished);
}

}  // namespace
}  // namespace NimboPowerKite
}  // namespace android
