// The manager's thermal policy in-process against the simulator: its thermal zones and cooling
// device are set by hand, and the chip's side of the manager channel answers service requests.
// The monitor checks every 20 ms here instead of every 5 s.

#define LOG_TAG "ManagerThermalTest"

#include <android/log.h>
#include <gtest/gtest.h>
#include <testing/LogCapture.h>
#include <testing/TempDeviceRoot.h>
#include <testing/WaitFor.h>

#include <atomic>
#include <filesystem>

#include "ManagerServer.h"
#include "ManagerServerTestAccess.h"
#include "ManagerTestSupport.h"
#include "nimbo_sim/Simulator.h"

using namespace std::chrono_literals;

namespace android {
namespace NimboManager {
namespace {

using nimbo_sim::Chip;
using testing_support::WaitFor;

constexpr const char* kTag = "NimboManagerServer";
constexpr int kResult19 = static_cast<int>(ManagerResult::NIMBO_THERMAL_CRITICAL);

class ManagerThermalTest : public ::testing::Test {
  protected:
    void SetUp() override { sim.chip().setTransitionTime(0ms); }
    void TearDown() override { manager.clear(); }

    void start() {
        ASSERT_EQ(sim.start(), 0);
        manager = new ManagerServer();
        ManagerServerTestAccess::setThermalPeriod(*manager, 20ms);
    }
    void startUp() {
        start();
        ASSERT_EQ(manager->initialize(), 0);
    }
    sp<RecordingCallback> startService(int service) {
        sp<RecordingCallback> callback = new RecordingCallback();
        EXPECT_EQ(call(manager->startService(service, callback)), ManagerResult::OK);
        EXPECT_TRUE(callback->waitForEvents(1));
        return callback;
    }
    ManagerResult call(hardware::Return<ManagerResult> r) {
        return r.withDefault(ManagerResult::UNKNOWN_ERROR);
    }
    ThermalCondition condition() {
        return manager->getThermalCondition().withDefault(ThermalCondition::UNKNOWN);
    }
    bool waitForLog(int priority, const std::string& message) {
        return logs.waitFor(priority, kTag, message);
    }
    bool waitForChange(int from, int to) {
        return waitForLog(ANDROID_LOG_INFO,
                          "Old thermal condition: " + std::to_string(from) +
                                  ", new thermal condition: " + std::to_string(to));
    }
    bool dumpHas(const std::string& line) {
        return manager->dumpState().find(line + "\n") != std::string::npos;
    }
    size_t checks() { return logs.count("monitor: checking condition"); }
    // The handler logs the change before it switches the clock.
    bool waitForClock(int from, int to, int mode) {
        return waitForChange(from, to) && WaitFor([&] { return sim.chip().clockMode() == mode; });
    }

    testing_support::ScopedLogCapture logs;
    testing_support::TempDeviceRoot root;
    nimbo_sim::Simulator sim;
    sp<ManagerServer> manager;
};

TEST_F(ManagerThermalTest, ClockModeFollowsTheCondition) {
    startUp();
    // The monitor's checks during start-up (it stops with the suspend) may have logged the same
    // change already: the one after the resume is the next.
    const std::string firstChange = "Old thermal condition: 4, new thermal condition: 0";
    const size_t before = logs.count(firstChange);
    sp<RecordingCallback> callback = startService(5);
    // The first check after the resume re-applies the mode of the current condition.
    ASSERT_TRUE(WaitFor([&] { return logs.count(firstChange) > before; }));
    ASSERT_TRUE(WaitFor([&] { return sim.chip().clockMode() == 4; }));

    sim.thermal().setZone("kpx_cpu", 65000);
    ASSERT_TRUE(waitForClock(0, 1, 3));
    EXPECT_EQ(condition(), ThermalCondition::MEDIUM);
    sim.thermal().setZone("kpx_cpu", 40000);
    ASSERT_TRUE(waitForClock(1, 0, 4));

    sim.thermal().setZone("s2mpb04_tz", 70000);
    ASSERT_TRUE(waitForClock(0, 2, 2));
    // The chip switches before the power controller has read its reply.
    EXPECT_TRUE(WaitFor([&] { return dumpHas("clock mode: MediumLow (2)"); }));
    EXPECT_TRUE(dumpHas("thermal condition: HIGH"));
    // The cooling device counts as well.
    sim.thermal().setZone("s2mpb04_tz", 30000);
    sim.thermal().setCoolingState(3);
    ASSERT_TRUE(waitForClock(2, 1, 3));
    EXPECT_EQ(callback->events(), std::vector<std::string>{"started"});
}

TEST_F(ManagerThermalTest, ChangeWhileSuspendedOnlyWarnsAndTheNextResumeAppliesIt) {
    sim.thermal().setZone("kpx_lpddr", 70000);
    // A chip slow to open the manager channel keeps the start-up in the active state a little
    // longer: the monitor's first check comes meanwhile, and its handler waits for the start-up
    // to end.
    std::atomic<bool> slowOpen{true};
    sim.registerChannel(6, [&] {
        if (slowOpen.exchange(false)) std::this_thread::sleep_for(50ms);
        return sim.manager().makePeer();
    });
    startUp();
    ASSERT_TRUE(waitForLog(ANDROID_LOG_WARN,
                           "Nimbo is not active. Ignoring setClockMode by thermalHandler."));
    EXPECT_EQ(manager->getNimboState(), ManagerServer::SUSPEND);
    // Stopped with the chip: the zones are read for the answer.
    EXPECT_EQ(condition(), ThermalCondition::MEDIUM);

    startService(5);
    ASSERT_TRUE(WaitFor([&] { return sim.chip().clockMode() == 3; }));
    EXPECT_EQ(logs.count("Old thermal condition: 4, new thermal condition: 1"), 2u);
}

TEST_F(ManagerThermalTest, FailedClockSwitchTakesTheFatalPath) {
    startUp();
    sp<RecordingCallback> callback = startService(5);
    ASSERT_TRUE(waitForChange(4, 0));
    sim.sysCtrl().injectClockFault({nimbo_sim::ClockFault::kError, 13}, 1);
    sim.thermal().setZone("kpx_ipu2", 66000);
    ASSERT_TRUE(waitForLog(ANDROID_LOG_ERROR,
                           "NIMBO_FATAL error is observed! Reason: failed to setClockMode. "
                           "Starting a thread to reboot Nimbo."));
    ASSERT_TRUE(WaitFor([&] { return manager->fatalRestarts() == 1; }));
    EXPECT_EQ(callback->events(), (std::vector<std::string>{"started", "error 12"}));
    EXPECT_EQ(sim.chip().state(), Chip::SUSPEND);
}

TEST_F(ManagerThermalTest, CriticalWarnsEveryClientRefusesStartsAndStopsAllServicesOnce) {
    startUp();
    sp<RecordingCallback> first = startService(5);
    sp<RecordingCallback> second = startService(7);
    // Service 7 never answers its stop: it stays, and so does the active chip.
    sim.managerFaults().setServiceSilent(7, true);

    sim.thermal().setZone("kpx_ipu1", 85000);
    ASSERT_TRUE(first->waitForEvents(2));
    ASSERT_TRUE(second->waitForEvents(2));
    EXPECT_EQ(first->events()[1], "error " + std::to_string(kResult19));
    EXPECT_EQ(second->events()[1], "error " + std::to_string(kResult19));
    EXPECT_TRUE(logs.contains(ANDROID_LOG_INFO, kTag,
                              "notifyAllServicesThermalCritical: NIMBO_THERMAL_CRITICAL error is "
                              "observed! Suggest application fall back to CPU."));

    // The grace period: starts and resumes are refused, whatever they name.
    ASSERT_TRUE(WaitFor([&] { return dumpHas("thermal emergency: stopping all services"); }));
    sp<RecordingCallback> late = new RecordingCallback();
    for (int service : {6, 5, 0, -1}) {
        EXPECT_EQ(call(manager->startService(service, late)), ManagerResult::NIMBO_THERMAL_CRITICAL)
                << service;
    }
    EXPECT_EQ(call(manager->startService(6, nullptr)), ManagerResult::NIMBO_THERMAL_CRITICAL);
    EXPECT_EQ(call(manager->resume(5)), ManagerResult::NIMBO_THERMAL_CRITICAL);
    EXPECT_EQ(call(manager->resume(99)), ManagerResult::NIMBO_THERMAL_CRITICAL);
    EXPECT_TRUE(logs.contains(ANDROID_LOG_ERROR, kTag, "startService: Nimbo thermal critical."));
    EXPECT_TRUE(logs.contains(ANDROID_LOG_ERROR, kTag, "resume: Nimbo thermal critical."));
    EXPECT_EQ(sim.services().records()[5].stopRequests, 0);

    // Then every service is stopped.
    ASSERT_TRUE(first->waitForEvents(3));
    EXPECT_EQ(first->events()[2], "stopped 0");
    EXPECT_TRUE(logs.contains(ANDROID_LOG_INFO, kTag,
                              "Grace period of 2 seconds expired, killing all services"));
    ASSERT_TRUE(WaitFor([&] { return dumpHas("thermal emergency: no"); }));
    EXPECT_EQ(sim.services().records()[7].stopRequests, 1);
    EXPECT_EQ(manager->getNimboState(), ManagerServer::RESUME);

    // Still critical: no second sequence, and starts are still refused.
    const size_t checked = checks();
    ASSERT_TRUE(WaitFor([&] { return checks() >= checked + 5; }));
    EXPECT_EQ(logs.count("Sleep 2 seconds before killing all services"), 1u);
    EXPECT_EQ(second->events().size(), 2u);
    EXPECT_EQ(call(manager->startService(6, late)), ManagerResult::NIMBO_THERMAL_CRITICAL);
    EXPECT_EQ(condition(), ThermalCondition::CRITICAL);

    // Cooled down: the clock is restored and starts are served again.
    sim.thermal().setZone("kpx_ipu1", 40000);
    ASSERT_TRUE(waitForClock(3, 0, 4));
    EXPECT_EQ(call(manager->startService(6, late)), ManagerResult::OK);
    EXPECT_TRUE(late->waitForEvents(1));
}

// With the monitor stopped (the chip suspended) the zones are read on demand: a chip left hot
// is not started or resumed again, and reads CRITICAL.
TEST_F(ManagerThermalTest, ConditionWhileSuspendedReadsTheZonesAndCriticalRefusesStarts) {
    startUp();
    sp<RecordingCallback> callback = startService(5);
    ASSERT_EQ(call(manager->suspend(5)), ManagerResult::OK);
    ASSERT_EQ(manager->getNimboState(), ManagerServer::SUSPEND);
    sim.thermal().setZone("kpx_cpu", 95000);
    const std::pair<int, ThermalCondition> hot[] = {
            {0, ThermalCondition::CRITICAL},
            {4, ThermalCondition::CRITICAL},
    };
    const std::pair<int, ThermalCondition> cool[] = {
            {0, ThermalCondition::LOW},
            {3, ThermalCondition::MEDIUM},
            {4, ThermalCondition::HIGH},
            {5, ThermalCondition::LOW},
    };
    for (const auto& [state, expected] : hot) {
        sim.thermal().setCoolingState(state);
        EXPECT_EQ(condition(), expected) << "hot, cur_state " << state;
    }
    EXPECT_EQ(call(manager->resume(5)), ManagerResult::NIMBO_THERMAL_CRITICAL);
    sp<RecordingCallback> late = new RecordingCallback();
    EXPECT_EQ(call(manager->startService(7, late)), ManagerResult::NIMBO_THERMAL_CRITICAL);
    EXPECT_TRUE(dumpHas("thermal condition: CRITICAL"));
    EXPECT_EQ(sim.chip().state(), Chip::SUSPEND);
    EXPECT_EQ(sim.services().records().count(7), 0u);

    sim.thermal().setZone("kpx_cpu", 40000);
    for (const auto& [state, expected] : cool) {
        sim.thermal().setCoolingState(state);
        EXPECT_EQ(condition(), expected) << "cool, cur_state " << state;
    }
    EXPECT_TRUE(dumpHas("clock mode: Unknown (5)"));
    EXPECT_EQ(call(manager->resume(5)), ManagerResult::OK);
    EXPECT_EQ(callback->events(), std::vector<std::string>{"started"});
}

// A suspend vote in the grace period suspends the chip; the stop requests resume it, which
// restarts the monitor and reports Critical again: still one sequence, one warning per client.
TEST_F(ManagerThermalTest, SuspendVoteInTheGracePeriodGivesOneCriticalSequence) {
    startUp();
    sp<RecordingCallback> callback = startService(5);
    // The service does not answer its stop: the chip stays active for the monitor's next check.
    sim.managerFaults().setServiceSilent(5, true);
    sim.thermal().setZone("kpx_cpu", 90000);
    ASSERT_TRUE(callback->waitForEvents(2));
    ASSERT_TRUE(WaitFor([&] { return dumpHas("thermal emergency: stopping all services"); }));
    EXPECT_EQ(call(manager->suspend(5)), ManagerResult::OK);
    EXPECT_EQ(manager->getNimboState(), ManagerServer::SUSPEND);

    ASSERT_TRUE(WaitFor([&] { return sim.services().records()[5].stopRequests == 1; }));
    const std::string kSkipped =
            "thermalHandler: still critical; this episode's services were already warned and "
            "stopped";
    // The monitor restarted by the stop request reports Critical again, then either skips it
    // or begins a second sequence.
    ASSERT_TRUE(WaitFor([&] {
        return logs.contains(ANDROID_LOG_INFO, kTag, kSkipped) ||
               logs.count("Sleep 2 seconds before killing all services") >= 2;
    })) << logs.dump();
    EXPECT_EQ(logs.count(kSkipped), 1u);
    EXPECT_EQ(logs.count("Sleep 2 seconds before killing all services"), 1u);
    ASSERT_TRUE(WaitFor([&] { return dumpHas("thermal emergency: no"); }));
    EXPECT_EQ(callback->events(),
              (std::vector<std::string>{"started", "error " + std::to_string(kResult19)}));
    EXPECT_EQ(sim.services().records()[5].stopRequests, 1);

    sim.managerFaults().setServiceSilent(5, false);
    EXPECT_EQ(call(manager->stopService(5)), ManagerResult::OK);
    ASSERT_TRUE(callback->waitForEvents(3));
    EXPECT_EQ(callback->events()[2], "stopped 0");
    EXPECT_TRUE(WaitFor([&] { return sim.chip().state() == Chip::SUSPEND; }));
    sp<RecordingCallback> late = new RecordingCallback();
    EXPECT_EQ(call(manager->startService(6, late)), ManagerResult::NIMBO_THERMAL_CRITICAL);

    // Cooled, then critical again while active: a new episode, a new sequence.
    sim.thermal().setZone("kpx_cpu", 40000);
    EXPECT_EQ(condition(), ThermalCondition::LOW);
    sp<RecordingCallback> next = startService(6);
    sim.thermal().setZone("kpx_cpu", 90000);
    ASSERT_TRUE(next->waitForEvents(2));
    EXPECT_EQ(next->events()[1], "error " + std::to_string(kResult19));
    EXPECT_TRUE(WaitFor(
            [&] { return logs.count("Sleep 2 seconds before killing all services") == 2; }));
}

TEST_F(ManagerThermalTest, StartUpFailsWhenTheThermalClassCannotBeScanned) {
    start();
    std::filesystem::remove_all(root.resolve("/sys/class/thermal"));
    EXPECT_EQ(manager->initialize(), -ENOENT);
    EXPECT_TRUE(logs.contains(ANDROID_LOG_ERROR, kTag,
                              "initNimboThermal: Failed to open NimboThermalMonitor (-2)."));
    EXPECT_TRUE(logs.contains(ANDROID_LOG_ERROR, kTag, "initialize: could not init Nimbo Thermal"));
    // The chip was not touched.
    EXPECT_EQ(sim.chip().setStateCount(), 0);
    EXPECT_EQ(sim.chip().state(), Chip::OFF);
}

}  // namespace
}  // namespace NimboManager
}  // namespace android
