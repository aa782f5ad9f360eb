// ManagerServer in-process against the simulator's chip, with local callbacks. Status messages
// from the chip are handed to the manager's receive handler as the channel would.

#define LOG_TAG "ManagerServerTest"

#include "ManagerServer.h"

#include <android/log.h>
#include <cutils/properties.h>
#include <gtest/gtest.h>
#include <testing/LogCapture.h>
#include <testing/TempDeviceRoot.h>
#include <testing/WaitFor.h>

#include "ManagerTestSupport.h"
#include "StartUp.h"
#include "nimbo_sim/Simulator.h"

using namespace std::chrono_literals;

namespace android {
namespace NimboManager {
namespace {

using nimbo_sim::Chip;
using testing_support::WaitFor;
using State = ManagerServer::NimboStateControl;

constexpr const char* kTag = "NimboManagerServer";
constexpr int kStart = 1;
constexpr int kStop = 2;

class ManagerServerTest : public ::testing::Test {
  protected:
    // Starts the simulator with a recording chip side of the manager channel, and builds the
    // manager.
    void start() {
        sim.chip().setTransitionTime(0ms);
        sim.registerChannel(6, channel.factory());
        ASSERT_EQ(sim.start(), 0);
        manager = new ManagerServer();
    }
    void startUp() {
        start();
        ASSERT_EQ(manager->initialize(), 0);
    }
    void TearDown() override { manager.clear(); }

    // A status message from the chip, as the channel's receiving thread delivers it.
    void status(int service, int error, int serviceStatus, int exitCode = 0) {
        NimboManagerService::ServiceStatusResponse response;
        response.set_service(static_cast<NimboManagerService::Service>(service));
        response.set_error(static_cast<NimboManagerService::Error>(error));
        response.set_status(static_cast<NimboManagerService::ServiceStatus>(serviceStatus));
        response.set_exit_code(exitCode);
        std::string bytes = response.SerializeAsString();
        manager->serviceStatusHandler(
                nimbo::Message(3, std::vector<uint8_t>(bytes.begin(), bytes.end())));
    }
    sp<RecordingCallback> startService(int service) {
        return StartRecordedService(*manager, service);
    }
    ManagerResult call(hardware::Return<ManagerResult> r) {
        return r.withDefault(ManagerResult::UNKNOWN_ERROR);
    }
    bool waitForState(State state) {
        return WaitFor([&] { return manager->getNimboState() == state; }, 10s);
    }
    bool logged(int priority, const std::string& message, const char* tag = kTag) {
        return logs.contains(priority, tag, message);
    }

    testing_support::ScopedLogCapture logs;
    testing_support::TempDeviceRoot root;
    FakeManagerChannel channel;
    nimbo_sim::Simulator sim;
    sp<ManagerServer> manager;
};

// ---- start-up -----------------------------------------------------------------------------------

TEST_F(ManagerServerTest, StartUpParksTheChipSuspendedWithTheChannelClosed) {
    startUp();
    EXPECT_EQ(manager->getNimboState(), ManagerServer::SUSPEND);
    EXPECT_EQ(sim.chip().state(), Chip::SUSPEND);
    EXPECT_TRUE(logged(ANDROID_LOG_DEBUG, "initNimboComm: Initialize nimbocomm client."));
}

TEST_F(ManagerServerTest, StartUpFailingEveryTimeMakesFiveAttemptsEachFollowedByPowerOff) {
    start();
    sim.chip().failRequests(Chip::Request::kSetState, EIO, 100);
    EXPECT_FALSE(startUpWithRetries(*manager));
    EXPECT_EQ(logs.count("initialize: could not power on Nimbo; abort start up sequence"), 5u);
    EXPECT_EQ(logs.count("doPowerOn: Failed to power on Nimbo:5"), 5u);
    EXPECT_EQ(logs.count("[TIME_LOGGER] powerOff begins "), 5u);
    EXPECT_TRUE(logged(ANDROID_LOG_ERROR,
                       "main: Could not initialize Nimbo after 5 retries.  Will not register as "
                       "service.",
                       "nimbomanagerd"));
    EXPECT_EQ(manager->getNimboState(), ManagerServer::OFF);
}

TEST_F(ManagerServerTest, StartUpSucceedingOnTheThirdAttempt) {
    start();
    sim.chip().failRequests(Chip::Request::kSetState, EIO, 2);
    EXPECT_TRUE(startUpWithRetries(*manager));
    EXPECT_EQ(logs.count("initialize: could not power on Nimbo; abort start up sequence"), 2u);
    EXPECT_EQ(logs.count("[TIME_LOGGER] powerOff begins "), 2u);
    EXPECT_EQ(manager->getNimboState(), ManagerServer::SUSPEND);
    EXPECT_EQ(sim.chip().state(), Chip::SUSPEND);
}

TEST_F(ManagerServerTest, ManagerChannelOpenedOnTheThirdTry) {
    start();
    // Answered only after the manager gave up on them: never.
    sim.delayOpens(6, 10s, 2);
    EXPECT_EQ(manager->initialize(), 0);
    // The third open was answered, so the two before it had been seen.
    EXPECT_EQ(sim.openRequests(6), 3);
    EXPECT_EQ(channel.opens(), 1);
    EXPECT_EQ(logs.count("openCommAndReceive: Failed to open nimbocomm channel: " +
                         std::to_string(ETIMEDOUT)),
              0u);
    EXPECT_EQ(manager->getNimboState(), ManagerServer::SUSPEND);
}

TEST_F(ManagerServerTest, ManagerChannelNeverOpeningAbortsTheStartUp) {
    start();
    sim.delayOpens(6, 10s, 3);
    EXPECT_EQ(manager->initialize(), -ETIMEDOUT);
    // The chip may read the last open after the manager has given up on it.
    EXPECT_TRUE(WaitFor([&] { return sim.openRequests(6) >= 3; }));
    EXPECT_EQ(sim.openRequests(6), 3);
    EXPECT_EQ(channel.opens(), 0);
    EXPECT_EQ(logs.count("openCommAndReceive: Failed to open nimbocomm channel: " +
                         std::to_string(ETIMEDOUT)),
              1u);
    EXPECT_TRUE(logged(ANDROID_LOG_ERROR,
                       "initialize: could not open NimboComm; abort start up sequence"));
    EXPECT_EQ(manager->getNimboState(), ManagerServer::OFF);
    EXPECT_EQ(sim.chip().state(), Chip::OFF);
}

TEST_F(ManagerServerTest, NoSuspendKeepsTheChipActive) {
    ASSERT_EQ(property_set("vendor.nimbo.nosuspend", "true"), 0);
    startUp();
    EXPECT_EQ(manager->getNimboState(), ManagerServer::RESUME);
    EXPECT_EQ(sim.chip().state(), Chip::ACTIVE);
    // The channel stayed open: a start needs no resume and its request arrives.
    startService(5);
    ASSERT_TRUE(channel.waitForCount(kStart, 1));
    EXPECT_EQ(call(manager->suspend(5)), ManagerResult::OK);
    EXPECT_EQ(sim.chip().state(), Chip::ACTIVE);
    EXPECT_TRUE(logged(ANDROID_LOG_WARN,
                       "switchToState: mNimboState is not changed to the requested state.  "
                       "Please check if 'vendor.nimbo.nosuspend' is set."));
}

// ---- power-state arbitration --------------------------------------------------------------------

TEST_F(ManagerServerTest, SuspendAndStandbyTakeEffectOnceEveryServiceAskedForThem) {
    startUp();
    startService(5);
    startService(6);
    EXPECT_EQ(manager->getNimboState(), ManagerServer::RESUME);

    EXPECT_EQ(call(manager->suspend(5)), ManagerResult::OK);
    EXPECT_TRUE(
            logged(ANDROID_LOG_DEBUG, "suspend: Waiting for other services to request SUSPEND."));
    EXPECT_EQ(manager->getNimboState(), ManagerServer::RESUME);
    EXPECT_EQ(call(manager->suspend(6)), ManagerResult::OK);
    EXPECT_EQ(manager->getNimboState(), ManagerServer::SUSPEND);
    EXPECT_EQ(sim.chip().state(), Chip::SUSPEND);

    // A resume from one service wakes the chip at once; the other keeps its suspend vote.
    EXPECT_EQ(call(manager->resume(5)), ManagerResult::OK);
    EXPECT_EQ(sim.chip().state(), Chip::ACTIVE);
    EXPECT_EQ(call(manager->suspend(5)), ManagerResult::OK);
    EXPECT_EQ(manager->getNimboState(), ManagerServer::SUSPEND);

    // Standby asked while suspended: resumed first, then standby.
    EXPECT_EQ(call(manager->standby(5)), ManagerResult::OK);
    EXPECT_TRUE(logged(ANDROID_LOG_DEBUG,
                       "standby: Waiting for other services to request standby mode."));
    EXPECT_EQ(manager->getNimboState(), ManagerServer::SUSPEND);
    EXPECT_EQ(call(manager->standby(6)), ManagerResult::OK);
    EXPECT_TRUE(logged(ANDROID_LOG_WARN,
                       "Should not switch from suspend to standby, but we try to resume first "
                       "anyway."));
    EXPECT_EQ(manager->getNimboState(), ManagerServer::STANDBY);
    EXPECT_EQ(sim.chip().state(), Chip::ACTIVE);
    EXPECT_EQ(sim.chip().clockMode(), 0);
}

TEST_F(ManagerServerTest, MixedVotesSwitchNothing) {
    startUp();
    startService(5);
    startService(6);
    EXPECT_EQ(call(manager->standby(5)), ManagerResult::OK);
    EXPECT_EQ(call(manager->suspend(6)), ManagerResult::OK);
    EXPECT_EQ(manager->getNimboState(), ManagerServer::RESUME);
    EXPECT_EQ(sim.chip().clockMode(), 4);
}

TEST_F(ManagerServerTest, VotesOfServicesNotStartedAreRefused) {
    startUp();
    for (auto vote : {&ManagerServer::suspend, &ManagerServer::standby, &ManagerServer::resume,
                      &ManagerServer::stopService}) {
        EXPECT_EQ(call(((*manager).*vote)(5)), ManagerResult::SERVICE_NOT_STARTED);
    }
    EXPECT_EQ(manager->getNimboState(), ManagerServer::SUSPEND);
    EXPECT_TRUE(logged(ANDROID_LOG_DEBUG, "isServiceStarted: Service 5 is not started on Nimbo."));
}

TEST_F(ManagerServerTest, RefusedSuspendFailsTheCallThenRestartsTheChip) {
    startUp();
    sp<RecordingCallback> callback = startService(5);
    sim.chip().failRequests(Chip::Request::kSetState, EIO, 1);
    EXPECT_EQ(call(manager->suspend(5)), ManagerResult::SUSPEND_FAILED);
    EXPECT_TRUE(logged(ANDROID_LOG_ERROR, "switchToState: Suspend Nimbo failed: 5"));
    EXPECT_TRUE(logged(ANDROID_LOG_ERROR,
                       "NIMBO_FATAL error is observed! Reason: failed to suspend. Starting a "
                       "thread to reboot Nimbo."));
    ASSERT_TRUE(WaitFor([&] { return manager->fatalRestarts() == 1; }, 10s));
    EXPECT_EQ(callback->events(), std::vector<std::string>{"error 12"});
    EXPECT_EQ(manager->getNimboState(), ManagerServer::SUSPEND);
    EXPECT_EQ(sim.chip().state(), Chip::SUSPEND);
    EXPECT_EQ(call(manager->stopService(5)), ManagerResult::SERVICE_NOT_STARTED);
}

// ---- services -----------------------------------------------------------------------------------

TEST_F(ManagerServerTest, StartResumesTheChipAndSendsTheRequestOnce) {
    startUp();
    sp<RecordingCallback> callback = startService(5);
    EXPECT_TRUE(logged(ANDROID_LOG_INFO, "startService: About to resume"));
    EXPECT_TRUE(logged(ANDROID_LOG_INFO, "startService: Resumed"));
    EXPECT_EQ(sim.chip().state(), Chip::ACTIVE);
    ASSERT_TRUE(channel.waitForCount(kStart, 1));

    EXPECT_EQ(call(manager->startService(5, callback)), ManagerResult::SERVICE_ALREADY_STARTED);
    EXPECT_TRUE(logged(ANDROID_LOG_ERROR, "startService: service 5 already started"));
    // Anything sent after the refusal would arrive after this stop request.
    EXPECT_EQ(call(manager->stopService(5)), ManagerResult::OK);
    ASSERT_TRUE(channel.waitForCount(kStop, 1));
    EXPECT_EQ(channel.count(kStart), 1u);
}

TEST_F(ManagerServerTest, UndefinedServiceAndNullCallbackAreRefused) {
    startUp();
    sp<RecordingCallback> callback = new RecordingCallback();
    for (int id : {0, 8, 99, 110, 9999, 10005, -1}) {
        EXPECT_EQ(call(manager->startService(id, callback)), ManagerResult::INVALID_ARGUMENT);
        EXPECT_TRUE(logged(ANDROID_LOG_ERROR, "Service " + std::to_string(id) + " not defined"));
    }
    EXPECT_EQ(call(manager->startService(5, nullptr)), ManagerResult::INVALID_ARGUMENT);
    EXPECT_EQ(manager->getNimboState(), ManagerServer::SUSPEND);
    // Still serving.
    startService(10004);
    ASSERT_TRUE(channel.waitForCount(kStart, 1));
    EXPECT_EQ(channel.requests()[0].service, 10004);
}

TEST_F(ManagerServerTest, DynamicLaunchIsConsumedByOneStart) {
    startUp();
    EXPECT_EQ(call(manager->useDynamicService(-1)), ManagerResult::INVALID_ARGUMENT);
    EXPECT_EQ(call(manager->useDynamicService(0)), ManagerResult::OK);
    EXPECT_EQ(call(manager->useDynamicService(5)), ManagerResult::OK);
    startService(5);
    status(5, 0, NimboManagerService::STOPPED, 0);
    ASSERT_TRUE(waitForState(ManagerServer::SUSPEND));
    startService(5);
    ASSERT_TRUE(channel.waitForCount(kStart, 2));
    auto requests = channel.requests();
    EXPECT_TRUE(requests[0].dynamic);
    EXPECT_FALSE(requests[1].dynamic);
    EXPECT_EQ(logs.count("requesting dynamic service launch"), 1u);
}

// Every id of 0 or more is answered OK, but only one startService could start is kept: a client
// asking for launches of ever new ids used to grow the table and the dump without bound.
TEST_F(ManagerServerTest, DynamicLaunchOfAnIdThatCannotStartIsNotKept) {
    startUp();
    for (int id : {0, 8, 99, 110, 9999, 10005, INT32_MAX}) {
        EXPECT_EQ(call(manager->useDynamicService(id)), ManagerResult::OK) << id;
    }
    for (int id = 20000; id < 120000; ++id) {
        ASSERT_EQ(call(manager->useDynamicService(id)), ManagerResult::OK) << id;
    }
    EXPECT_EQ(call(manager->useDynamicService(7)), ManagerResult::OK);
    EXPECT_NE(manager->dumpState().find("pending dynamic launches: 7\n"), std::string::npos);
    EXPECT_LT(manager->dumpState().size(), 1000u);
}

TEST_F(ManagerServerTest, StoppedStatusOfTheLastServiceSuspendsTheChip) {
    startUp();
    sp<RecordingCallback> callback = startService(5);
    status(5, 0, NimboManagerService::STARTED);
    status(5, 0, NimboManagerService::STOPPED, 7);
    ASSERT_TRUE(callback->waitForEvents(2));
    EXPECT_EQ(callback->events(), (std::vector<std::string>{"started", "stopped 7"}));
    ASSERT_TRUE(waitForState(ManagerServer::SUSPEND));
    EXPECT_EQ(sim.chip().state(), Chip::SUSPEND);
    EXPECT_TRUE(logged(ANDROID_LOG_INFO, "Service 5 started"));
    EXPECT_TRUE(logged(ANDROID_LOG_INFO, "Service 5 stopped, exit 7"));
    EXPECT_TRUE(logged(ANDROID_LOG_DEBUG, "handleNimboResponse: All services quit, suspending"));
}

TEST_F(ManagerServerTest, StoppedStatusWithTheOtherServiceInStandbyGoesToStandby) {
    startUp();
    startService(5);
    sp<RecordingCallback> other = startService(6);
    EXPECT_EQ(call(manager->standby(6)), ManagerResult::OK);
    status(5, 0, NimboManagerService::STOPPED, 0);
    ASSERT_TRUE(waitForState(ManagerServer::STANDBY));
    EXPECT_EQ(sim.chip().clockMode(), 0);
    EXPECT_TRUE(other->events().empty());
}

TEST_F(ManagerServerTest, ErrorStatusReachesTheClientTranslatedAndKeepsTheService) {
    startUp();
    sp<RecordingCallback> callback = startService(5);
    status(5, 3, 0);
    ASSERT_TRUE(callback->waitForEvents(1));
    EXPECT_EQ(callback->events(), std::vector<std::string>{"error 6"});
    EXPECT_EQ(call(manager->stopService(5)), ManagerResult::OK);
    EXPECT_TRUE(channel.waitForCount(kStop, 1));
}

// Every error the chip can name reaches the client as its interface result, and the service
// stays in the table.
TEST_F(ManagerServerTest, EveryChipErrorReachesTheClientTranslated) {
    const std::pair<int, int> kTranslations[] = {
            {1, 4},  {2, 5},  {3, 6},   {4, 7},   {5, 8},   {6, 9},   {7, 10},
            {8, 11}, {9, 12}, {10, 13}, {11, 14}, {12, 15}, {13, 16}, {14, 19},
    };
    startUp();
    sp<RecordingCallback> callback = startService(5);
    std::vector<std::string> expected;
    for (const auto& [error, result] : kTranslations) {
        status(5, error, 0);
        expected.push_back("error " + std::to_string(result));
    }
    ASSERT_TRUE(callback->waitForEvents(expected.size()));
    EXPECT_EQ(callback->events(), expected);
    EXPECT_NE(manager->dumpState().find("  service 5 requests RESUME\n"), std::string::npos);
    EXPECT_EQ(manager->fatalRestarts(), 0);
}

TEST_F(ManagerServerTest, StatusesThatFitNoServiceAreLoggedAndDropped) {
    startUp();
    sp<RecordingCallback> callback = startService(5);
    status(6, 0, NimboManagerService::STARTED);
    status(5, 0, NimboManagerService::UNKNOWN);
    manager->serviceStatusHandler(nimbo::Message(3, {0xff, 0xff, 0xff}));
    ASSERT_TRUE(logs.waitFor(ANDROID_LOG_ERROR, kTag, "Service 5 unknown but no error reported"));
    EXPECT_TRUE(logged(ANDROID_LOG_ERROR, "handleNimboResponse: Could not find service 6"));
    EXPECT_TRUE(logged(ANDROID_LOG_ERROR, "serviceStatusHandler: Could not parse response."));
    EXPECT_TRUE(callback->events().empty());
    EXPECT_EQ(manager->getNimboState(), ManagerServer::RESUME);
}

// A service id outside the defined ones reads as service 1, and an error above 14 as none: such a
// status is never applied to service 1, and the error still reaches the client as one.
TEST_F(ManagerServerTest, StatusesTheDaemonCannotReadAreNeverTakenForAnother) {
    startUp();
    sp<RecordingCallback> one = startService(1);
    sp<RecordingCallback> five = startService(5);
    const struct {
        std::vector<uint8_t> bytes;
        const char* line;
    } dropped[] = {
            {{0x08, 0x09, 0x18, 0x02, 0x20, 0x00}, "handleNimboResponse: Could not find service 9"},
            {{0x08, 0xff, 0xff, 0xff, 0xff, 0x0f, 0x18, 0x02},
             "handleNimboResponse: Could not find service 4294967295"},
            {{0x18, 0x02}, "handleNimboResponse: a status that names no service was dropped"},
    };
    for (const auto& status : dropped) {
        manager->serviceStatusHandler(nimbo::Message(3, status.bytes));
        EXPECT_TRUE(logs.waitFor(ANDROID_LOG_ERROR, kTag, status.line)) << status.line;
    }
    manager->serviceStatusHandler(nimbo::Message(3, {0x08, 0x05, 0x10, 0x0f}));
    manager->serviceStatusHandler(nimbo::Message(3, {0x08, 0x05, 0x10, 0x7f, 0x18, 0x02}));
    ASSERT_TRUE(five->waitForEvents(2));
    EXPECT_EQ(five->events(), (std::vector<std::string>{"error 1", "error 1"}));
    EXPECT_TRUE(logged(ANDROID_LOG_ERROR,
                       "handleNimboResponse: Service 5 reported error 15, which has no name here"));
    EXPECT_TRUE(one->events().empty());
    const std::string dump = manager->dumpState();
    for (const char* line :
         {"services: 2\n", "  service 1 requests RESUME\n", "  service 5 requests RESUME\n"}) {
        EXPECT_NE(dump.find(line), std::string::npos) << line;
    }
    EXPECT_EQ(manager->getNimboState(), ManagerServer::RESUME);
}

TEST_F(ManagerServerTest, DeadClientFoundByTheStartedStatusHasItsServiceStopped) {
    startUp();
    sp<RecordingCallback> callback = startService(5);
    callback->setDead(true);
    status(5, 0, NimboManagerService::STARTED);
    ASSERT_TRUE(logs.waitFor(ANDROID_LOG_ERROR, kTag, "Service 5 is dead"));
    // Its death notice may have come first and found nothing to stop: the service is stopped
    // on the chip now, and the chip is suspended once it has stopped, not before.
    ASSERT_TRUE(channel.waitForCount(kStop, 1));
    EXPECT_EQ(channel.requests().back().service, 5);
    EXPECT_EQ(manager->getNimboState(), ManagerServer::RESUME);
    status(5, 0, NimboManagerService::STOPPED, 0);
    ASSERT_TRUE(waitForState(ManagerServer::SUSPEND));
    EXPECT_EQ(call(manager->stopService(5)), ManagerResult::SERVICE_NOT_STARTED);
}

TEST_F(ManagerServerTest, ClientDeathStopsItsService) {
    startUp();
    sp<RecordingCallback> callback = startService(5);
    callback->setDead(true);
    sp<ServiceClientDeathRecipient> recipient = new ServiceClientDeathRecipient(5, manager.get());
    recipient->serviceDied(0, nullptr);
    EXPECT_TRUE(logged(ANDROID_LOG_ERROR, "Service Client 5 died, stopping service..."));
    ASSERT_TRUE(channel.waitForCount(kStop, 1));
    status(5, 0, NimboManagerService::STOPPED, 0);
    ASSERT_TRUE(logs.waitFor(ANDROID_LOG_ERROR, kTag, "Service 5 is dead"));
    ASSERT_TRUE(waitForState(ManagerServer::SUSPEND));

    recipient->serviceDied(0, nullptr);
    EXPECT_TRUE(logged(ANDROID_LOG_ERROR, "Cannot stop service 5 error 7"));
}

// A chip that stops taking messages: a send under the manager lock fails in bounded time with
// the result of a failed send, instead of holding the lock for good.
TEST_F(ManagerServerTest, SendToAChipThatTakesNothingFailsInBoundedTime) {
    startUp();
    startService(5);
    ASSERT_TRUE(channel.waitForCount(kStart, 1));
    channel.stall(true);
    std::atomic<bool> done{false};
    ManagerResult refused = ManagerResult::OK;
    std::thread caller([&] {
        // Stop requests pile up (the entry stays until STOPPED) until the channel is full.
        for (int i = 0; i < 100000 && refused == ManagerResult::OK; ++i) {
            refused = call(manager->stopService(5));
        }
        done = true;
    });
    const bool ended = WaitFor([&] { return done.load(); }, 15s);
    channel.stall(false);
    caller.join();
    EXPECT_TRUE(ended);
    EXPECT_EQ(refused, ManagerResult::NIMBO_FATAL);
}

// ---- fatal errors -------------------------------------------------------------------------------

TEST_F(ManagerServerTest, AReportDuringARestartGivesOneMoreWhichLaterReportsShare) {
    startUp();
    sp<RecordingCallback> callback = startService(5);
    EXPECT_EQ(call(manager->useDynamicService(6)), ManagerResult::OK);
    // The first restart stops in the client's onServiceError, holding the manager lock.
    callback->holdErrors(true);
    manager->notifyAllServicesFatal("first");
    ASSERT_TRUE(callback->waitForEvents(1));
    // Reported while it runs: one more restart, still waiting for the lock, covers all three.
    manager->notifyAllServicesFatal("second");
    manager->notifyAllServicesFatal("third");
    manager->notifyAllServicesFatal("fourth");
    callback->holdErrors(false);
    ASSERT_TRUE(WaitFor([&] { return manager->fatalRestarts() >= 2; }, 10s));
    EXPECT_EQ(callback->events(), std::vector<std::string>{"error 12"});
    EXPECT_EQ(manager->getNimboState(), ManagerServer::SUSPEND);
    EXPECT_EQ(sim.chip().state(), Chip::SUSPEND);
    EXPECT_NE(manager->dumpState().find("pending dynamic launches: none"), std::string::npos);
    // The destructor lets every reboot thread finish: none is left to power-cycle the chip again.
    manager.clear();
    EXPECT_EQ(logs.count("operator(): About to shutdown nimbo"), 2u);
    EXPECT_EQ(logs.count("operator(): Nimbo up"), 2u);
    EXPECT_EQ(logs.count("notifyAllServicesFatal: a restart is already waiting; it covers this "
                         "report"),
              2u);
}

TEST_F(ManagerServerTest, FatalRestartDiscardsQueuedStatuses) {
    startUp();
    sp<RecordingCallback> callback = startService(5);
    // The reboot thread stops inside the client's onServiceError, holding the manager lock.
    callback->holdErrors(true);
    manager->notifyAllServicesFatal("test");
    ASSERT_TRUE(callback->waitForEvents(1));
    // The status thread may take the first of these and wait for the lock; the rest stay queued.
    status(5, 0, NimboManagerService::STOPPED, 1);
    status(5, 0, NimboManagerService::STOPPED, 2);
    status(5, 0, NimboManagerService::STOPPED, 3);
    callback->holdErrors(false);
    ASSERT_TRUE(WaitFor([&] { return manager->fatalRestarts() == 1; }, 10s));
    // Statuses are handled in order: once this one is, every earlier one was handled or dropped.
    status(6, 0, NimboManagerService::STARTED);
    ASSERT_TRUE(
            logs.waitFor(ANDROID_LOG_ERROR, kTag, "handleNimboResponse: Could not find service 6"));
    EXPECT_LE(logs.count("handleNimboResponse: Could not find service 5"), 1u);
    EXPECT_EQ(callback->events(), std::vector<std::string>{"error 12"});
    EXPECT_NE(manager->dumpState().find("queued status messages: 0"), std::string::npos);
}

TEST_F(ManagerServerTest, KernelErrorEventRestartsTheChip) {
    startUp();
    sp<RecordingCallback> callback = startService(5);
    // The listener arms itself with a read of the attribute.
    ASSERT_TRUE(WaitFor([&] { return sim.errorEventReads() > 0; }, 10s));
    sim.raiseErrorEvent('1');
    ASSERT_TRUE(WaitFor([&] { return manager->fatalRestarts() == 1; }, 10s));
    EXPECT_TRUE(logged(ANDROID_LOG_ERROR,
                       "NIMBO_FATAL error is observed! Reason: error event reported by kernel. "
                       "Starting a thread to reboot Nimbo."));
    EXPECT_EQ(callback->events(), std::vector<std::string>{"error 12"});
    EXPECT_EQ(sim.chip().state(), Chip::SUSPEND);
}

TEST_F(ManagerServerTest, DumpShowsChipServicesAndPendingLaunches) {
    startUp();
    startService(5);
    startService(100);
    EXPECT_EQ(call(manager->suspend(100)), ManagerResult::OK);
    EXPECT_EQ(call(manager->useDynamicService(7)), ManagerResult::OK);
    EXPECT_EQ(manager->dumpState(),
              "chip: RESUME\n"
              "services: 2\n"
              "  service 5 requests RESUME\n"
              "  service 100 requests SUSPEND\n"
              "pending dynamic launches: 7\n"
              "queued status messages: 0\n"
              "fatal restarts: 0\n"
              "restarts in progress: 0\n"
              "firmware update pending: no\n"
              "chip log records dropped: 0\n"
              "thermal condition: LOW\n"
              "clock mode: Functional (4)\n"
              "thermal emergency: no\n"
              "last fault: none\n");
}

}  // namespace
}  // namespace NimboManager
}  // namespace android
