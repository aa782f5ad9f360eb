#include "NimboPowerKite.h"

#include <errno.h>
#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <thread>

#include "NimboChannels.h"
#include "ScopedTimeLogger.h"
#include "nimbo_sim/SimulatorFixture.h"
#include "nimbomanager.pb.h"
#include "testing/WaitFor.h"

namespace android {
namespace NimboPowerKite {
namespace {

using nimbo_sim::HasLogStartingWith;
using nimbo_sim::SimulatorFixture;

using namespace NimboClockControl;
using nimbo_sim::Chip;
using nimbo_sim::ClockFault;
using testing_support::WaitFor;

constexpr char kTag[] = "NimboPowerKite";

class NimboPowerKiteTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_EQ(env.start(), 0);
        kite = std::make_unique<NimboPowerKite>();
    }
    void TearDown() override {
        kite->close();
        kite.reset();
    }
    bool logged(int priority, const std::string& message) {
        return env.logs.contains(priority, kTag, message);
    }
    Chip& chip() { return env.sim.chip(); }
    int clockRequests() { return env.sim.sysCtrl().clockRequests(); }

    SimulatorFixture env;
    std::unique_ptr<NimboPowerKite> kite;
};

TEST_F(NimboPowerKiteTest, OperationsBeforeOpenFailWithoutCrashing) {
    // The state device is not open (-EBADF); the channel object does not exist (-ENODEV).
    EXPECT_EQ(kite->powerOn(), -EBADF);
    EXPECT_EQ(kite->resume(), -EBADF);
    EXPECT_EQ(kite->suspend(), -ENODEV);
    EXPECT_EQ(kite->powerOff(), -EBADF);
    EXPECT_EQ(kite->standby(), -ENODEV);
    EXPECT_EQ(kite->setClockMode(Functional), -EINVAL);
    EXPECT_EQ(kite->getFwVersion(), "N/A");
    EXPECT_EQ(kite->getClockMode(), Unknown);
    EXPECT_EQ(chip().setStateCount(), 0);
    kite->close();
}

TEST_F(NimboPowerKiteTest, OpenFailsWithoutTheStateDevice) {
    env.sim.stop();
    EXPECT_EQ(kite->open(), -ENOENT);
    EXPECT_TRUE(logged(ANDROID_LOG_ERROR,
                       "failed to initialize state manager: No such file or directory"));
}

TEST_F(NimboPowerKiteTest, OpenAndCloseLogTheirSteps) {
    ASSERT_EQ(kite->open(), 0);
    EXPECT_TRUE(logged(ANDROID_LOG_INFO, "did start kernel event thread"));
    EXPECT_TRUE(logged(ANDROID_LOG_DEBUG, "did open"));
    // open does not connect the channel: the chip saw no open of the system-control channel.
    EXPECT_EQ(env.sim.openRequests(NimboChannels::SysCtrl::kChannel), 0);
    kite->close();
    EXPECT_TRUE(logged(ANDROID_LOG_INFO, "did stop kernel event thread"));
    EXPECT_TRUE(logged(ANDROID_LOG_DEBUG, "did close"));
    // Reopening works.
    ASSERT_EQ(kite->open(), 0);
    EXPECT_EQ(kite->powerOn(), 0);
}

TEST_F(NimboPowerKiteTest, ClockModeFollowsThePowerSequence) {
    ASSERT_EQ(kite->open(), 0);
    EXPECT_EQ(kite->powerOn(), 0);
    EXPECT_EQ(chip().state(), Chip::ACTIVE);
    EXPECT_EQ(kite->getClockMode(), Functional);
    EXPECT_TRUE(logged(ANDROID_LOG_DEBUG, "[TIME_LOGGER] powerOn begins "));
    EXPECT_TRUE(
            HasLogStartingWith(env.logs, ANDROID_LOG_INFO, kTag, "[TIME_LOGGER] powerOn took "));

    EXPECT_EQ(kite->suspend(), 0);
    EXPECT_EQ(chip().state(), Chip::SUSPEND);
    // The request is handled on the simulator's own thread.
    EXPECT_TRUE(WaitFor([&] { return env.sim.sysCtrl().suspendRequests() == 1; }));
    EXPECT_EQ(kite->getClockMode(), Unknown);

    // Resume reconnects (suspend closed the channel) and asks for Functional again.
    int requests = clockRequests();
    EXPECT_EQ(kite->resume(), 0);
    EXPECT_EQ(kite->getClockMode(), Functional);
    EXPECT_EQ(clockRequests(), requests + 1);

    // Already active: connected, already Functional, nothing sent.
    EXPECT_EQ(kite->powerOn(), 0);
    EXPECT_EQ(clockRequests(), requests + 1);

    EXPECT_EQ(kite->powerOff(), 0);
    EXPECT_EQ(chip().state(), Chip::OFF);
    EXPECT_EQ(kite->getClockMode(), Unknown);

    // Already off: nothing is requested.
    int setStates = chip().setStateCount();
    EXPECT_EQ(kite->powerOff(), 0);
    EXPECT_EQ(chip().setStateCount(), setStates);
    // Already suspended likewise.
    ASSERT_EQ(kite->powerOn(), 0);
    ASSERT_EQ(kite->suspend(), 0);
    setStates = chip().setStateCount();
    EXPECT_EQ(kite->suspend(), 0);
    EXPECT_EQ(chip().setStateCount(), setStates);
}

TEST_F(NimboPowerKiteTest, SetClockModeChecksModeAndState) {
    ASSERT_EQ(kite->open(), 0);
    for (int mode : {5, -1}) {
        EXPECT_EQ(kite->setClockMode(mode), -EINVAL);
        EXPECT_TRUE(logged(ANDROID_LOG_ERROR,
                           "setClockMode: invalid clock mode: " + std::to_string(mode)));
    }
    // Off, then suspended: refused.
    EXPECT_EQ(kite->setClockMode(Functional), -EINVAL);
    EXPECT_TRUE(logged(ANDROID_LOG_ERROR,
                       "setClockMode: cannot set clock because Nimbo is not resumed"));
    ASSERT_EQ(kite->powerOn(), 0);
    ASSERT_EQ(kite->suspend(), 0);
    EXPECT_EQ(kite->setClockMode(Functional), -EINVAL);

    ASSERT_EQ(kite->resume(), 0);
    for (int mode : {MediumHigh, MediumLow, Lower, Functional}) {
        EXPECT_EQ(kite->setClockMode(mode), 0);
        EXPECT_EQ(kite->getClockMode(), mode);
        EXPECT_EQ(chip().clockMode(), mode);
    }
    // The mode in force: nothing is sent.
    int requests = clockRequests();
    EXPECT_EQ(kite->setClockMode(Functional), 0);
    EXPECT_EQ(clockRequests(), requests);

    // Standby keeps the chip active, so a switch succeeds.
    EXPECT_EQ(kite->standby(), 0);
    EXPECT_EQ(kite->getClockMode(), Standby);
    EXPECT_EQ(kite->setClockMode(Functional), 0);
}

TEST_F(NimboPowerKiteTest, BadClockRepliesGiveEagainAndKeepTheOldMode) {
    struct Case {
        const char* name;
        ClockFault fault;
        int modeAfter;
        const char* replyLine;  // logged by the reply handler, or null
    };
    const Case cases[] = {
            {"error",
             {ClockFault::kError, 7},
             Functional,
             "clockResponseHandler: failed to switch clock (7)"},
            {"other mode", {ClockFault::kMode, MediumLow}, MediumLow, nullptr},
            // A reply that names no mode the chip can be in confirms nothing.
            {"no mode", {ClockFault::kNoMode, 0}, Unknown, nullptr},
            {"mode above 5", {ClockFault::kMode, 9}, Unknown, nullptr},
            {"mode 5", {ClockFault::kMode, 5}, Unknown, nullptr},
            {"garbage", {ClockFault::kGarbage, 0}, Functional, "failed to parse proto (0)"},
    };
    ASSERT_EQ(kite->open(), 0);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_EQ(kite->powerOff(), 0);
        ASSERT_EQ(kite->powerOn(), 0);
        env.logs.clear();
        env.sim.sysCtrl().injectClockFault(c.fault, 1);
        EXPECT_EQ(kite->setClockMode(MediumHigh), -EAGAIN);
        EXPECT_EQ(kite->getClockMode(), c.modeAfter);
        if (c.replyLine != nullptr) {
            EXPECT_TRUE(logged(ANDROID_LOG_ERROR, c.replyLine));
        }
        EXPECT_TRUE(logged(ANDROID_LOG_ERROR,
                           "setClockModeLocked: failed to switch to clock mode 3, "
                           "current at mode " +
                                   std::to_string(c.modeAfter)));
    }
}

TEST_F(NimboPowerKiteTest, AReplyWithoutAModeLeavesTheNextStandbyToBeSent) {
    ASSERT_EQ(kite->open(), 0);
    ASSERT_EQ(kite->powerOn(), 0);
    env.sim.sysCtrl().injectClockFault({ClockFault::kNoMode, 0}, 1);
    EXPECT_EQ(kite->setClockMode(MediumHigh), -EAGAIN);
    // Taken for Standby, the mode would make the standby below a no-op reported as success while
    // the chip ran at full clocks.
    const int requests = clockRequests();
    EXPECT_EQ(kite->standby(), 0);
    EXPECT_EQ(clockRequests(), requests + 1);
    EXPECT_EQ(chip().clockMode(), Standby);
    EXPECT_EQ(kite->getClockMode(), Standby);
}

TEST_F(NimboPowerKiteTest, MissingReplyTimesOutWithoutBlockingOtherCallers) {
    ASSERT_EQ(kite->open(), 0);
    ASSERT_EQ(kite->powerOn(), 0);
    env.sim.sysCtrl().injectClockFault({ClockFault::kMissing, 0}, 1);
    auto started = std::chrono::steady_clock::now();
    auto pending = std::async(std::launch::async, [&] { return kite->setClockMode(Lower); });
    ASSERT_TRUE(WaitFor([&] { return clockRequests() == 2; }));

    // While the switch waits holding mLock: invalid modes are refused without it, and the
    // confirmed mode is read under the clock lock alone.
    EXPECT_EQ(kite->setClockMode(5), -EINVAL);
    EXPECT_EQ(kite->setClockMode(-1), -EINVAL);
    EXPECT_EQ(kite->getClockMode(), Functional);
    EXPECT_EQ(pending.wait_for(std::chrono::seconds(0)), std::future_status::timeout);

    EXPECT_EQ(pending.get(), -EAGAIN);
    EXPECT_GE(std::chrono::steady_clock::now() - started, std::chrono::milliseconds(1900));
    EXPECT_TRUE(
            logged(ANDROID_LOG_ERROR,
                   "setClockModeLocked: timed out switching to clock mode 1, current at mode 4"));
    EXPECT_EQ(kite->getClockMode(), Functional);
}

TEST_F(NimboPowerKiteTest, FailedTransitionsAreLoggedAndReturned) {
    ASSERT_EQ(kite->open(), 0);
    chip().failRequests(Chip::Request::kSetState, EIO, 1);
    EXPECT_EQ(kite->powerOn(), -EIO);
    EXPECT_TRUE(logged(ANDROID_LOG_ERROR, "failed to power on: Input/output error"));
    EXPECT_EQ(kite->getClockMode(), Unknown);

    ASSERT_EQ(kite->powerOn(), 0);
    chip().failRequests(Chip::Request::kWaitState, EBUSY, 1);
    EXPECT_EQ(kite->suspend(), -EBUSY);
    EXPECT_TRUE(logged(ANDROID_LOG_ERROR, "failed to suspend: Device or resource busy"));
    // The chip took the suspend request: its clocks are no longer known.
    EXPECT_EQ(kite->getClockMode(), Unknown);
    // Only the wait failed: the chip goes on suspending once its suspend request comes in, and
    // until then reports itself active. A resume before that would find the chip active, keep the
    // channel, and then see it dropped by the suspend it had not called off.
    ASSERT_TRUE(WaitFor([&] { return chip().state() == Chip::SUSPEND; }));

    ASSERT_EQ(kite->resume(), 0);
    chip().failRequests(Chip::Request::kSetState, ETIMEDOUT, 1);
    EXPECT_EQ(kite->powerOff(), -ETIMEDOUT);
    EXPECT_TRUE(logged(ANDROID_LOG_ERROR, "failed to power off: Connection timed out"));

    chip().forceState(Chip::SUSPEND);
    chip().failRequests(Chip::Request::kSetState, EPERM, 1);
    EXPECT_EQ(kite->resume(), -EPERM);
    EXPECT_TRUE(logged(ANDROID_LOG_ERROR, "failed to resume: Operation not permitted"));

    chip().failRequests(Chip::Request::kGetState, EIO, 1);
    EXPECT_EQ(kite->setClockMode(Lower), -EINVAL);
    EXPECT_TRUE(logged(ANDROID_LOG_ERROR, "failed to getState: Input/output error"));
}

TEST_F(NimboPowerKiteTest, SuspendWithoutAConnectionFailsToSendTheRequest) {
    ASSERT_EQ(kite->open(), 0);
    chip().forceState(Chip::ACTIVE);  // active, but the controller never connected
    EXPECT_EQ(kite->suspend(), -ENOTCONN);
    EXPECT_TRUE(logged(ANDROID_LOG_ERROR,
                       "failed to send power suspend request." + std::to_string(ENOTCONN)));
    EXPECT_EQ(chip().state(), Chip::ACTIVE);
}

TEST_F(NimboPowerKiteTest, ChipThatDroppedTheChannelIsReconnected) {
    ASSERT_EQ(kite->open(), 0);
    ASSERT_EQ(kite->powerOn(), 0);
    // The chip goes down and comes back behind the controller's back.
    chip().forceState(Chip::OFF);
    chip().forceState(Chip::ACTIVE);
    // The channel went down with the chip: -EPIPE or -ENOTCONN, depending on who noticed first.
    int r = kite->standby();
    EXPECT_TRUE(r == -EPIPE || r == -ENOTCONN) << r;
    EXPECT_TRUE(logged(ANDROID_LOG_ERROR,
                       "failed to send power standby request." + std::to_string(-r)));
    EXPECT_EQ(kite->powerOn(), 0);
    EXPECT_EQ(kite->standby(), 0);
}

TEST_F(NimboPowerKiteTest, FirmwareVersion) {
    ASSERT_EQ(kite->open(), 0);
    std::string version = kite->getFwVersion();
    ASSERT_EQ(version.size(), 24u);
    EXPECT_EQ(version.substr(0, chip().fwVersion().size()), chip().fwVersion());
    EXPECT_EQ(version.find_first_not_of('\0', chip().fwVersion().size()), std::string::npos);

    ASSERT_TRUE(chip().setFwVersion("XYZ-0123456789AB.001.002"));
    EXPECT_EQ(kite->getFwVersion(), "XYZ-0123456789AB.001.002");
    EXPECT_TRUE(logged(ANDROID_LOG_DEBUG, "did get fw version [XYZ-0123456789AB.001.002]"));

    chip().failRequests(Chip::Request::kFwVersion, EIO, 1);
    EXPECT_EQ(kite->getFwVersion(), "N/A");
    EXPECT_TRUE(logged(ANDROID_LOG_ERROR, "failed to get fw version: Input/output error"));
}

TEST_F(NimboPowerKiteTest, ErrorEventsReachTheRegisteredHandler) {
    std::atomic<int> calls{0};
    ASSERT_EQ(kite->open(), 0);
    kite->registerErrorEventHandler([&] { ++calls; });
    ASSERT_TRUE(WaitFor([&] { return env.sim.errorEventReads() > 0; }));
    env.sim.raiseErrorEvent('1');
    ASSERT_TRUE(WaitFor([&] { return calls == 1; }));
    EXPECT_TRUE(env.logs.contains(ANDROID_LOG_WARN, kTag,
                                  "kernelEventHandler: kernel reported event: errorCode = 49"));

    kite->deregisterErrorEventHandler();
    env.sim.raiseErrorEvent('2');
    ASSERT_TRUE(env.logs.waitFor(ANDROID_LOG_WARN, kTag,
                                 "kernelEventHandler: kernel reported event: errorCode = 50"));
    EXPECT_EQ(calls, 1);
}

TEST_F(NimboPowerKiteTest, HandlerRegistrationRacesWithEvents) {
    std::atomic<int> calls{0};
    ASSERT_EQ(kite->open(), 0);
    ASSERT_TRUE(WaitFor([&] { return env.sim.errorEventReads() > 0; }));
    std::atomic<bool> stop{false};
    std::thread events([&] {
        for (int i = 0; i < 200 && !stop; ++i) env.sim.raiseErrorEvent('1');
    });
    for (int i = 0; i < 2000; ++i) {
        kite->registerErrorEventHandler([&] { ++calls; });
        kite->deregisterErrorEventHandler();
    }
    stop = true;
    events.join();
    // Still delivering after the churn.
    kite->registerErrorEventHandler([&] { calls += 1000; });
    env.sim.raiseErrorEvent('1');
    EXPECT_TRUE(WaitFor([&] { return calls >= 1000; }));
}

TEST_F(NimboPowerKiteTest, ReplyOnTheWrongHandlerIsIgnored) {
    ASSERT_EQ(kite->open(), 0);
    nimbo::Message message(5, {});
    kite->clockResponseHandler(message);
    EXPECT_TRUE(logged(ANDROID_LOG_ERROR,
                       "clockResponseHandler: expected channel 3 but got channel 5"));
    EXPECT_EQ(kite->getClockMode(), Unknown);
}

// ---- the order of the steps, pinned by a chip as strict as the driver
// ----------------------------

TEST_F(NimboPowerKiteTest, SuspendSendsTheRequestBeforeTheStateChange) {
    // A controller that changed the state first would find the chip never settling.
    chip().setWaitLimit(std::chrono::milliseconds(500));
    ASSERT_EQ(kite->open(), 0);
    ASSERT_EQ(kite->powerOn(), 0);
    EXPECT_EQ(kite->suspend(), 0);
    EXPECT_EQ(env.sim.sysCtrl().suspendRequests(), 1);
    EXPECT_EQ(chip().state(), Chip::SUSPEND);
    // Each suspend needs its own request.
    ASSERT_EQ(kite->resume(), 0);
    EXPECT_EQ(kite->suspend(), 0);
    EXPECT_EQ(env.sim.sysCtrl().suspendRequests(), 2);
}

TEST_F(NimboPowerKiteTest, FailedPowerOffHasClosedTheChannelFirst) {
    ASSERT_EQ(kite->open(), 0);
    ASSERT_EQ(kite->powerOn(), 0);
    chip().failRequests(Chip::Request::kSetState, EIO, 1);
    EXPECT_EQ(kite->powerOff(), -EIO);
    EXPECT_EQ(chip().state(), Chip::ACTIVE);
    // The chip is still active, but the controller closed its channel before asking.
    EXPECT_EQ(kite->standby(), -ENOTCONN);
}

TEST_F(NimboPowerKiteTest, SecondOpenWithoutCloseLeavesOneListener) {
    std::atomic<int> calls{0};
    ASSERT_EQ(kite->open(), 0);
    ASSERT_TRUE(WaitFor([&] { return env.sim.errorEventReads() == 1; }));  // armed
    ASSERT_EQ(kite->open(), 0);
    kite->registerErrorEventHandler([&] { ++calls; });
    // The second listener armed itself, and it is the only one holding the attribute open.
    ASSERT_TRUE(WaitFor(
            [&] { return env.sim.errorEventReads() == 2 && env.sim.errorEventReaders() == 1; }));
    const uint64_t reads = env.sim.errorEventReads();
    env.sim.raiseErrorEvent('1');
    ASSERT_TRUE(WaitFor([&] { return calls >= 1; }));
    // The listener re-read the attribute after the event; a second one would have as well.
    ASSERT_TRUE(WaitFor([&] { return env.sim.errorEventReads() > reads; }));
    EXPECT_EQ(env.sim.errorEventReaders(), 1);
    EXPECT_EQ(env.logs.count("kernelEventHandler: kernel reported event: errorCode = 49"), 1u);
    EXPECT_EQ(calls, 1);
}

// ---- late and lost answers ----------------------------------------------------------------------

TEST_F(NimboPowerKiteTest, LateClockReplyDoesNotSpoilTheNextSwitch) {
    // Parking in Standby takes the chip a while, so the next switch's own reply comes well after
    // the late one.
    nimbo_sim::Timings timings = nimbo_sim::Timings::All(std::chrono::milliseconds(0));
    timings.standby = std::chrono::milliseconds(300);
    chip().setTimings(timings);
    ASSERT_EQ(kite->open(), 0);
    ASSERT_EQ(kite->powerOn(), 0);
    // The switch to MediumHigh is confirmed after the controller gave up on it; the chip answers
    // in order, so that reply comes first while the next switch waits.
    env.sim.sysCtrl().injectClockFault({ClockFault::kLate, 2300}, 1);
    EXPECT_EQ(kite->setClockMode(MediumHigh), -EAGAIN);
    EXPECT_TRUE(
            logged(ANDROID_LOG_ERROR,
                   "setClockModeLocked: timed out switching to clock mode 3, current at mode 4"));
    EXPECT_EQ(kite->standby(), 0);
    EXPECT_EQ(kite->getClockMode(), Standby);
    EXPECT_EQ(chip().clockMode(), Standby);
    EXPECT_TRUE(env.logs.contains(ANDROID_LOG_WARN, kTag,
                                  "clockResponseHandler: late reply for clock mode 3"));
    // Nothing is left over for the switch after.
    EXPECT_EQ(kite->setClockMode(Functional), 0);
    EXPECT_EQ(chip().clockMode(), Functional);
}

TEST_F(NimboPowerKiteTest, SystemControlOpenAnsweredTooLateFailsThePowerOnOnce) {
    ASSERT_EQ(kite->open(), 0);
    env.sim.delayOpens(0, std::chrono::milliseconds(800), 1);
    EXPECT_EQ(kite->powerOn(), -ETIMEDOUT);
    EXPECT_TRUE(
            logged(ANDROID_LOG_ERROR, "failed to open sysctrl comm channel: Connection timed out"));
    EXPECT_EQ(chip().state(), Chip::ACTIVE);
    // Already active: the next power-on only connects and switches the clocks.
    EXPECT_EQ(kite->powerOn(), 0);
    EXPECT_EQ(kite->getClockMode(), Functional);
}

TEST_F(NimboPowerKiteTest, InterruptedStateWaitFailsTheStepAndTheChipStillArrives) {
    ASSERT_EQ(kite->open(), 0);
    chip().failRequests(Chip::Request::kWaitState, EINTR, 1);
    EXPECT_EQ(kite->powerOn(), -EINTR);
    EXPECT_TRUE(logged(ANDROID_LOG_ERROR, "failed to power on: Interrupted system call"));
    EXPECT_EQ(kite->getClockMode(), Unknown);
    EXPECT_TRUE(WaitFor([&] { return chip().state() == Chip::ACTIVE; }));
    EXPECT_EQ(kite->powerOn(), 0);
    EXPECT_EQ(kite->getClockMode(), Functional);
}

TEST_F(NimboPowerKiteTest, CrashReachesTheHandlerAndThePowerOnAfterItReconnects) {
    std::atomic<int> calls{0};
    ASSERT_EQ(kite->open(), 0);
    ASSERT_EQ(kite->powerOn(), 0);
    kite->registerErrorEventHandler([&] { ++calls; });
    ASSERT_TRUE(WaitFor([&] { return env.sim.errorEventReads() > 0; }));
    env.sim.crash('1');
    ASSERT_TRUE(WaitFor([&] { return calls == 1; }));
    // The error event forgets the mode the chip ran in (once the handler has seen it).
    EXPECT_TRUE(WaitFor([&] { return kite->getClockMode() == Unknown; }));
    // The old channel is gone: a clock request fails until the chip is powered again.
    int r = kite->standby();
    EXPECT_TRUE(r == -EPIPE || r == -ENOTCONN) << r;
    // The chip came back in whatever mode it boots in: the power-on asks for Functional again.
    int requests = clockRequests();
    EXPECT_EQ(kite->powerOn(), 0);
    EXPECT_EQ(clockRequests(), requests + 1);
    EXPECT_EQ(kite->getClockMode(), Functional);
    EXPECT_EQ(kite->standby(), 0);
    EXPECT_EQ(chip().clockMode(), Standby);
}

TEST_F(NimboPowerKiteTest, AChipSeenOffHasItsClockModeForgotten) {
    ASSERT_EQ(kite->open(), 0);
    ASSERT_EQ(kite->powerOn(), 0);
    ASSERT_EQ(kite->getClockMode(), Functional);

    // Power lost without an error event: the resume's state read finds the chip off, and the
    // cold boot that follows asks for Functional.
    chip().forceState(Chip::OFF);
    int requests = clockRequests();
    EXPECT_EQ(kite->resume(), 0);
    EXPECT_EQ(clockRequests(), requests + 1);
    EXPECT_EQ(kite->getClockMode(), Functional);

    // A power-off that finds the chip off already forgets the mode too.
    chip().forceState(Chip::OFF);
    EXPECT_EQ(kite->powerOff(), 0);
    EXPECT_EQ(kite->getClockMode(), Unknown);

    // So does a transition that fails: the chip may be anywhere now.
    ASSERT_EQ(kite->powerOn(), 0);
    ASSERT_EQ(kite->getClockMode(), Functional);
    chip().failRequests(Chip::Request::kSetState, EIO, 1);
    EXPECT_EQ(kite->powerOff(), -EIO);
    EXPECT_EQ(kite->getClockMode(), Unknown);
}

TEST(ScopedTimeLoggerTest, LogsBeginAndTruncatedMilliseconds) {
    testing_support::ScopedLogCapture logs;
    int64_t elapsed;
    {
        ScopedTimeLogger timer("suspend");
        EXPECT_TRUE(logs.contains(ANDROID_LOG_DEBUG, kTag, "[TIME_LOGGER] suspend begins "));
        // The sleep is what is timed: a figure in the wrong unit is off by a factor of 1000.
        std::this_thread::sleep_for(std::chrono::milliseconds(15));
        timer.end();
        elapsed = timer.elapsedMs();
    }
    EXPECT_GE(elapsed, 15);
    EXPECT_LT(elapsed, 1000);
    EXPECT_TRUE(logs.contains(ANDROID_LOG_INFO, kTag,
                              "[TIME_LOGGER] suspend took " + std::to_string(elapsed) + " ms"));
}

}  // namespace
}  // namespace NimboPowerKite
}  // namespace android
