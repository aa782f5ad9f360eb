// The manager's heartbeat watchdog, its test-fatal hook, the chip's log while active, and the
// pause between failing restarts, in-process against the simulator (which echoes heartbeats
// unless told not to).

#define LOG_TAG "ManagerWatchdogTest"

#include <android/log.h>
#include <cutils/properties.h>
#include <gtest/gtest.h>
#include <testing/LogCapture.h>
#include <testing/TempDeviceRoot.h>
#include <testing/WaitFor.h>

#include "ManagerServer.h"
#include "ManagerServerTestAccess.h"
#include "ManagerTestSupport.h"
#include "RestartBackoff.h"
#include "nimbo_sim/Simulator.h"

using namespace std::chrono_literals;

namespace android {
namespace NimboManager {

using nimbo_sim::Chip;
using testing_support::WaitFor;

constexpr const char* kTag = "NimboManagerServer";
constexpr const char* kWatchdogFatal =
        "NIMBO_FATAL error is observed! Reason: watchdog timeout. Starting a thread to reboot "
        "Nimbo.";
constexpr const char* kTestFatal =
        "NIMBO_FATAL error is observed! Reason: test fatal. Starting a thread to reboot Nimbo.";

class ManagerWatchdogTest : public ::testing::Test {
  protected:
    void SetUp() override {
        sim.chip().setTransitionTime(0ms);
        ASSERT_EQ(sim.start(), 0);
        manager = new ManagerServer();
    }
    void TearDown() override { manager.clear(); }

    sp<RecordingCallback> startService(int service) {
        return StartRecordedService(*manager, service);
    }
    bool waitForRestarts(int n, std::chrono::milliseconds timeout = 15s) {
        return WaitFor([&] { return manager->fatalRestarts() >= n; }, timeout);
    }
    int32_t startWatchdog() { return ManagerServerTestAccess::startWatchdog(*manager); }
    bool watchdogUp() { return ManagerServerTestAccess::watchdogUp(*manager); }
    bool heartbeatUp() { return ManagerServerTestAccess::heartbeatUp(*manager); }

    testing_support::ScopedLogCapture logs;
    testing_support::TempDeviceRoot root;
    nimbo_sim::Simulator sim;
    sp<ManagerServer> manager;
};

namespace {

TEST_F(ManagerWatchdogTest, AnsweredHeartbeatsNeverFireAndTheChipsLogIsForwardedWhileActive) {
    ASSERT_EQ(manager->initialize(), 0);
    sp<RecordingCallback> callback = startService(5);
    ASSERT_TRUE(callback->waitForEvents(1));
    EXPECT_TRUE(logs.contains(ANDROID_LOG_DEBUG, kTag, "startWatchdog: Start Nimbo watchdog."));
    EXPECT_TRUE(logs.contains(ANDROID_LOG_DEBUG, kTag, "startLogClient: Start LogClient."));
    EXPECT_TRUE(watchdogUp());
    EXPECT_TRUE(heartbeatUp());

    nimbo_sim::LogRecordSpec record;
    record.tag = "nimbo_isp";
    record.text = "frame done";
    record.seconds = 61;
    record.nanoseconds = 250000000;
    ASSERT_EQ(sim.log().emit(record), 1);
    EXPECT_TRUE(logs.waitFor(ANDROID_LOG_INFO, "nimbo_isp", "NIMBO (01:01.250 P1 T1): frame done"));

    // Four heartbeats, each answered: longer than the watchdog's period.
    ASSERT_TRUE(WaitFor([&] { return sim.manager().heartbeats() >= 4; }, 15s));
    EXPECT_EQ(logs.count(kWatchdogFatal), 0u);
    EXPECT_EQ(manager->fatalRestarts(), 0);
    EXPECT_EQ(callback->events(), std::vector<std::string>{"started"});

    // Suspended, the chip is not watched and its log channel is closed.
    EXPECT_EQ(manager->stopService(5).withDefault(ManagerResult::UNKNOWN_ERROR), ManagerResult::OK);
    ASSERT_TRUE(WaitFor([&] { return sim.chip().state() == Chip::SUSPEND; }));
    EXPECT_TRUE(logs.contains(ANDROID_LOG_DEBUG, kTag, "stopWatchdog: Stop Nimbo watchdog."));
    EXPECT_TRUE(logs.contains(ANDROID_LOG_DEBUG, kTag, "stopLogClient: Stop LogClient."));
    EXPECT_TRUE(WaitFor([&] { return !sim.log().connected(); }));
    EXPECT_FALSE(watchdogUp());
    EXPECT_FALSE(heartbeatUp());
}

// The watchdog fires on its own thread; the power cycle it starts stops and joins that very timer
// and starts a new one once the chip is active again.
TEST_F(ManagerWatchdogTest, SilentHeartbeatsFireTheWatchdogAndThePowerCycleStopsIt) {
    ASSERT_EQ(manager->initialize(), 0);
    sp<RecordingCallback> callback = startService(5);
    ASSERT_TRUE(callback->waitForEvents(1));
    sim.managerFaults().setHeartbeatSilent(true);
    ASSERT_TRUE(logs.waitFor(ANDROID_LOG_ERROR, kTag, kWatchdogFatal, 15s));
    ASSERT_TRUE(waitForRestarts(1));
    EXPECT_EQ(callback->events(), (std::vector<std::string>{"started", "error 12"}));
    EXPECT_EQ(manager->getNimboState(), ManagerServer::SUSPEND);
    EXPECT_EQ(sim.chip().state(), Chip::SUSPEND);
    EXPECT_FALSE(watchdogUp());  // the timer that fired was stopped and joined by the cycle
    EXPECT_FALSE(heartbeatUp());

    // Answered again, the chip runs a service under a fresh watchdog.
    sim.managerFaults().setHeartbeatSilent(false);
    const int heartbeats = sim.manager().heartbeats();
    sp<RecordingCallback> again = startService(5);
    ASSERT_TRUE(again->waitForEvents(1));
    ASSERT_TRUE(WaitFor([&] { return sim.manager().heartbeats() > heartbeats; }));
    EXPECT_TRUE(watchdogUp());
    EXPECT_EQ(manager->fatalRestarts(), 1);
}

// The property injects one fatal error at the first watchdog start that sees a new value.
TEST_F(ManagerWatchdogTest, TestFatalPropertyFiresOncePerChange) {
    ASSERT_EQ(property_set("vendor.nimbo.testfatal", "1"), 0);
    ASSERT_EQ(manager->initialize(), 0);  // powers on: the first start sees 1
    ASSERT_TRUE(waitForRestarts(1));
    EXPECT_EQ(logs.count(kTestFatal), 1u);

    // Later starts with the value unchanged inject nothing.
    sp<RecordingCallback> first = startService(5);
    ASSERT_TRUE(first->waitForEvents(1));
    EXPECT_EQ(manager->stopService(5).withDefault(ManagerResult::UNKNOWN_ERROR), ManagerResult::OK);
    ASSERT_TRUE(first->waitForEvents(2));
    ASSERT_TRUE(WaitFor([&] { return sim.chip().state() == Chip::SUSPEND; }));

    // Changed back to 0: the next start injects one more, which reaches the running service.
    ASSERT_EQ(property_set("vendor.nimbo.testfatal", "0"), 0);
    sp<RecordingCallback> second = startService(6);
    ASSERT_TRUE(waitForRestarts(2));
    EXPECT_EQ(logs.count(kTestFatal), 2u);
    EXPECT_EQ(first->events(), (std::vector<std::string>{"started", "stopped 0"}));
    ASSERT_TRUE(second->waitForEvents(1));
    EXPECT_EQ(second->events().back(), "error 12");
}

// startWatchdog() while the watchdog runs returns at once: it starts nothing and does not read
// the property, whose change is seen only by the next real start.
TEST_F(ManagerWatchdogTest, StartWhileUpDoesNothingAndReadsNoProperty) {
    ASSERT_EQ(manager->initialize(), 0);
    sp<RecordingCallback> first = startService(5);
    ASSERT_TRUE(first->waitForEvents(1));
    ASSERT_EQ(property_set("vendor.nimbo.testfatal", "1"), 0);
    EXPECT_EQ(startWatchdog(), 0);
    EXPECT_EQ(manager->stopService(5).withDefault(ManagerResult::UNKNOWN_ERROR), ManagerResult::OK);
    ASSERT_TRUE(first->waitForEvents(2));
    ASSERT_TRUE(WaitFor([&] { return sim.chip().state() == Chip::SUSPEND; }));

    sp<RecordingCallback> second = startService(6);  // resumes: this start reads the 1
    ASSERT_TRUE(waitForRestarts(1));
    EXPECT_EQ(logs.count(kTestFatal), 1u);
    EXPECT_EQ(first->events(), (std::vector<std::string>{"started", "stopped 0"}));
    ASSERT_TRUE(second->waitForEvents(1));
    EXPECT_EQ(second->events().back(), "error 12");
}

// A chip that fails every restart is restarted again and again, each failure reported, with a
// growing pause between restarts; once a restart succeeds, the pauses end.
TEST_F(ManagerWatchdogTest, FailingRestartsAreSpacedOutUntilOneSucceeds) {
    ASSERT_EQ(manager->initialize(), 0);
    ASSERT_EQ(sim.setPresent(false), 0);  // the state device is gone
    const auto begin = std::chrono::steady_clock::now();
    manager->notifyAllServicesFatal("test");
    ASSERT_TRUE(waitForRestarts(4));
    const auto elapsed = std::chrono::steady_clock::now() - begin;
    // Pauses of 100, 200 and 400 ms before the second, third and fourth restart.
    EXPECT_GE(elapsed, 700ms);
    for (const char* step : {"1 restart(s) in a row failed; waiting 100 ms",
                             "2 restart(s) in a row failed; waiting 200 ms",
                             "3 restart(s) in a row failed; waiting 400 ms"}) {
        EXPECT_EQ(logs.count(std::string("rebootNimbo: ") + step + " between restarts"), 1u);
    }

    ASSERT_EQ(sim.setPresent(true), 0);
    auto recovered = [&] {
        for (const auto& r : logs.records()) {
            if (r.message.rfind("rebootNimbo: restart succeeded after ", 0) == 0) return true;
        }
        return false;
    };
    ASSERT_TRUE(WaitFor(recovered, 15s)) << logs.dump();
    ASSERT_TRUE(WaitFor([&] { return manager->getNimboState() == ManagerServer::SUSPEND; }));
    EXPECT_EQ(manager->getNimboState(), ManagerServer::SUSPEND);
    EXPECT_EQ(sim.chip().state(), Chip::SUSPEND);
}

TEST(RestartBackoffTest, PauseDoublesFromTheFirstUpToTheLongestAndEndsAfterASuccess) {
    RestartBackoff backoff;
    const int expected[] = {100, 200, 400, 800, 1600, 3200, 5000, 5000};
    EXPECT_EQ(backoff.pause().count(), 0);
    for (int pause : expected) {
        backoff.restartDone(false);
        EXPECT_EQ(backoff.pause().count(), pause);
    }
    EXPECT_FALSE(backoff.isDue());
    backoff.restartDone(true);
    EXPECT_EQ(backoff.pause().count(), 0);
    EXPECT_TRUE(backoff.isDue());

    backoff.restartDone(false);
    backoff.cancel();  // the daemon is going away: restarts are due at once
    EXPECT_TRUE(backoff.isDue());
    backoff.waitUntilDue();
}

TEST(RestartBackoffTest, EachPauseIsLoggedOncePerStep) {
    testing_support::ScopedLogCapture logs;
    RestartBackoff backoff(1ms, 2ms);
    for (int i = 0; i < 4; ++i) {
        backoff.restartDone(false);
        backoff.waitUntilDue();
        backoff.waitUntilDue();
    }
    EXPECT_EQ(logs.count("rebootNimbo: 1 restart(s) in a row failed; waiting 1 ms between "
                         "restarts"),
              1u);
    EXPECT_EQ(logs.count("rebootNimbo: 2 restart(s) in a row failed; waiting 2 ms between "
                         "restarts"),
              1u);
    EXPECT_EQ(logs.records().size(), 2u) << logs.dump();
}

}  // namespace
}  // namespace NimboManager
}  // namespace android
