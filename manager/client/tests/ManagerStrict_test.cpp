// ManagerServer against the strict simulator with a chip's timings: the bytes it sends, the way a
// failed start or switch ends, status handling through the chip's own answers, dead clients, and
// a chip crash.

#define LOG_TAG "ManagerStrictTest"

#include <android/log.h>
#include <gtest/gtest.h>
#include <testing/LogCapture.h>
#include <testing/TempDeviceRoot.h>
#include <testing/WaitFor.h>

#include <functional>

#include "ManagerServer.h"
#include "ManagerServerTestAccess.h"
#include "ManagerTestSupport.h"
#include "nimbo_sim/Simulator.h"

using namespace std::chrono_literals;

namespace android {
namespace NimboManager {
namespace {

using nimbo_sim::Chip;
using nimbo_sim::ClockFault;
using testing_support::WaitFor;
using Bytes = std::vector<uint8_t>;

constexpr const char* kTag = "NimboManagerServer";

// The chip's side of the manager channel that keeps every message as it came, bytes and all.
class BytesChannel {
  public:
    struct Sent {
        int handlerId;
        Bytes payload;
    };
    nimbo_sim::ChannelPeerFactory factory() {
        return [this] { return std::make_unique<Peer>(this); };
    }
    std::vector<Sent> sent() {
        std::lock_guard<std::mutex> lock(mLock);
        return mSent;
    }
    bool waitForCount(size_t n) {
        return WaitFor([&] { return sent().size() >= n; }, 10s);
    }

  private:
    class Peer : public nimbo_sim::ChannelPeer {
      public:
        explicit Peer(BytesChannel* owner) : mOwner(owner) {}
        void onMessage(nimbo_sim::ChannelMessage& message, nimbo_sim::ChannelLink&) override {
            std::lock_guard<std::mutex> lock(mOwner->mLock);
            mOwner->mSent.push_back({message.handlerId, message.payload});
        }

      private:
        BytesChannel* const mOwner;
    };
    std::mutex mLock;
    std::vector<Sent> mSent;
};

class ManagerStrictTest : public ::testing::Test {
  protected:
    // The simulator keeps its chip's default timings and its own manager channel.
    void startUp() {
        ASSERT_EQ(sim.start(), 0);
        manager = new ManagerServer();
        ASSERT_EQ(manager->initialize(), 0);
    }
    void TearDown() override { manager.clear(); }

    ManagerResult call(hardware::Return<ManagerResult> r) {
        return r.withDefault(ManagerResult::UNKNOWN_ERROR);
    }
    // Starts |service| and waits for the chip's STARTED.
    sp<RecordingCallback> started(int service) {
        sp<RecordingCallback> callback = new RecordingCallback();
        EXPECT_EQ(call(manager->startService(service, callback)), ManagerResult::OK);
        EXPECT_TRUE(callback->waitForEvents(1));
        EXPECT_EQ(callback->events(), std::vector<std::string>{"started"});
        return callback;
    }
    bool waitForRestarts(int n) {
        return WaitFor([&] { return manager->fatalRestarts() == n; }, 10s);
    }
    bool logged(int priority, const std::string& message) {
        return logs.contains(priority, kTag, message);
    }
    bool fatalReported() {
        for (const auto& r : logs.records()) {
            if (r.message.rfind("NIMBO_FATAL error is observed! Reason: ", 0) == 0) return true;
        }
        return false;
    }

    testing_support::ScopedLogCapture logs;
    testing_support::TempDeviceRoot root;
    nimbo_sim::Simulator sim;
    sp<ManagerServer> manager;
};

TEST_F(ManagerStrictTest, OutgoingRequestsByteForByte) {
    BytesChannel channel;
    sim.registerChannel(6, channel.factory());
    startUp();
    sp<RecordingCallback> callback = new RecordingCallback();
    ASSERT_EQ(call(manager->startService(5, callback)), ManagerResult::OK);
    ASSERT_EQ(call(manager->useDynamicService(10004)), ManagerResult::OK);
    ASSERT_EQ(call(manager->startService(10004, callback)), ManagerResult::OK);
    ASSERT_EQ(call(manager->stopService(5)), ManagerResult::OK);
    ASSERT_TRUE(channel.waitForCount(3));
    const auto sent = channel.sent();
    ASSERT_EQ(sent.size(), 3u);
    EXPECT_EQ(sent[0].handlerId, 1);
    EXPECT_EQ(sent[0].payload, (Bytes{0x08, 0x05, 0x10, 0x00}));
    EXPECT_EQ(sent[1].handlerId, 1);
    EXPECT_EQ(sent[1].payload, (Bytes{0x08, 0x94, 0x4e, 0x10, 0x01}));
    EXPECT_EQ(sent[2].handlerId, 2);
    EXPECT_EQ(sent[2].payload, (Bytes{0x08, 0x05}));
}

// A start or switch that fails, and what it leaves behind.
struct FailedStep {
    const char* name;
    std::function<void(nimbo_sim::Simulator&)> arrange;  // after service 6 started, when asked
    bool serviceSixRuns;
    std::function<ManagerResult(ManagerServer&, const sp<IServiceStatusCallback>&)> step;
    ManagerResult result;
    const char* errorLine;  // null: no error line
    bool restarts;
};

void PrintTo(const FailedStep& step, std::ostream* out) {
    *out << step.name;
}

class ManagerFailedStepTest : public ManagerStrictTest,
                              public ::testing::WithParamInterface<FailedStep> {};

auto StartFive() {
    return [](ManagerServer& m, const sp<IServiceStatusCallback>& cb) {
        return m.startService(5, cb).withDefault(ManagerResult::UNKNOWN_ERROR);
    };
}

const FailedStep kFailedSteps[] = {
        {"ResumeFails",
         [](nimbo_sim::Simulator& sim) {
             sim.chip().failRequests(Chip::Request::kWaitState, EINTR, 1);
         },
         false, StartFive(), ManagerResult::RESUME_FAILED, "switchToState: Resume Nimbo failed: 4",
         true},
        {"SendFails",
         // The chip closes the manager channel while another service keeps it resumed.
         [](nimbo_sim::Simulator& sim) { ASSERT_GE(sim.dropChannel(6), 1); }, true, StartFive(),
         ManagerResult::NIMBO_FATAL, nullptr, false},
        {"StandbyRefused",
         [](nimbo_sim::Simulator& sim) {
             sim.sysCtrl().injectClockFault({ClockFault::kError, 13}, 1);
         },
         true,
         [](ManagerServer& m, const sp<IServiceStatusCallback>&) {
             return m.standby(6).withDefault(ManagerResult::UNKNOWN_ERROR);
         },
         ManagerResult::STANDBY_FAILED, "switchToState: Standby Nimbo failed: 11", true},
};

TEST_P(ManagerFailedStepTest, EndsAsItShould) {
    const FailedStep& c = GetParam();
    startUp();
    sp<RecordingCallback> six;
    if (c.serviceSixRuns) six = started(6);
    c.arrange(sim);
    sp<RecordingCallback> five = new RecordingCallback();
    EXPECT_EQ(c.step(*manager, five), c.result);
    if (c.errorLine != nullptr) {
        EXPECT_TRUE(logged(ANDROID_LOG_ERROR, c.errorLine));
    }
    // The fatal report is made before the call returns; the restart itself follows.
    EXPECT_EQ(fatalReported(), c.restarts);
    if (c.restarts) {
        ASSERT_TRUE(waitForRestarts(1));
        EXPECT_EQ(sim.chip().state(), Chip::SUSPEND);
        EXPECT_EQ(manager->getNimboState(), ManagerServer::SUSPEND);
        if (six != nullptr) {
            EXPECT_EQ(six->events(), (std::vector<std::string>{"started", "error 12"}));
        }
    } else {
        EXPECT_EQ(manager->fatalRestarts(), 0);
    }
    EXPECT_TRUE(five->events().empty());
    EXPECT_EQ(call(manager->stopService(5)), ManagerResult::SERVICE_NOT_STARTED);
}

INSTANTIATE_TEST_SUITE_P(Manager, ManagerFailedStepTest, ::testing::ValuesIn(kFailedSteps),
                         [](const auto& info) { return std::string(info.param.name); });

// A parked chip that lost its power (no error event: `nimbo_sim ctl state off`) has lost the
// services the table lists. Whatever call would resume it reports that as a fatal error and
// fails; the restart tells every client and empties the table.
struct PowerLoss {
    const char* name;
    std::function<ManagerResult(ManagerServer&)> step;
    ManagerResult result;
};

void PrintTo(const PowerLoss& loss, std::ostream* out) {
    *out << loss.name;
}

class ManagerPowerLossTest : public ManagerStrictTest,
                             public ::testing::WithParamInterface<PowerLoss> {};

const PowerLoss kPowerLosses[] = {
        {"Resume", [](ManagerServer& m) { return m.resume(5).withDefault({}); },
         ManagerResult::RESUME_FAILED},
        {"Stop", [](ManagerServer& m) { return m.stopService(5).withDefault({}); },
         ManagerResult::RESUME_FAILED},
        {"StartOfAnother",
         [](ManagerServer& m) {
             return m.startService(6, new RecordingCallback()).withDefault({});
         },
         ManagerResult::RESUME_FAILED},
        {"StandbyFromSuspend", [](ManagerServer& m) { return m.standby(5).withDefault({}); },
         ManagerResult::STANDBY_FAILED},
};

TEST_P(ManagerPowerLossTest, IsAFatalError) {
    startUp();
    sp<RecordingCallback> five = started(5);
    ASSERT_EQ(call(manager->suspend(5)), ManagerResult::OK);
    ASSERT_EQ(sim.chip().state(), Chip::SUSPEND);
    std::string reply;
    ASSERT_TRUE(sim.control({"state", "off"}, &reply)) << reply;

    EXPECT_EQ(GetParam().step(*manager), GetParam().result);
    EXPECT_TRUE(logged(ANDROID_LOG_ERROR,
                       "switchToState: Nimbo was found off with 1 service(s) in the table; their "
                       "state on the chip is lost"));
    EXPECT_TRUE(logged(ANDROID_LOG_ERROR,
                       "NIMBO_FATAL error is observed! Reason: Nimbo found off at resume. "
                       "Starting a thread to reboot Nimbo."));
    ASSERT_TRUE(waitForRestarts(1));
    EXPECT_EQ(five->events(), (std::vector<std::string>{"started", "error 12"}));
    EXPECT_EQ(sim.chip().state(), Chip::SUSPEND);
    // The fault history names the loss as its own source, with the service it cost.
    const std::string record = manager->dumpFor({"--fault", "1"});
    EXPECT_NE(record.find("  source: chip-found-off\n"), std::string::npos) << record;
    EXPECT_NE(record.find("    service 5 client pid "), std::string::npos) << record;
    EXPECT_EQ(call(manager->stopService(5)), ManagerResult::SERVICE_NOT_STARTED);
    sp<RecordingCallback> again = started(5);
}

INSTANTIATE_TEST_SUITE_P(Manager, ManagerPowerLossTest, ::testing::ValuesIn(kPowerLosses),
                         [](const auto& info) { return std::string(info.param.name); });

// The dump's machine-readable form: the chip's state, the services in order and the restarts,
// as they change; other option words still get the list of options.
TEST_F(ManagerStrictTest, JsonDumpFollowsTheChipTheTableAndTheRestarts) {
    startUp();
    EXPECT_EQ(manager->dumpFor({"--json"}),
              "{\"chip\": \"SUSPEND\", \"services\": [], \"fatal_restarts\": 0}\n");
    std::vector<sp<RecordingCallback>> callbacks;
    for (int service : {5, 100, 7}) callbacks.push_back(started(service));
    EXPECT_EQ(manager->dumpFor({"--json"}),
              "{\"chip\": \"RESUME\", \"services\": [5, 7, 100], \"fatal_restarts\": 0}\n");
    for (int service : {5, 100, 7}) ASSERT_EQ(call(manager->suspend(service)), ManagerResult::OK);
    std::string reply;
    ASSERT_TRUE(sim.control({"state", "off"}, &reply)) << reply;
    EXPECT_EQ(call(manager->resume(5)), ManagerResult::RESUME_FAILED);
    ASSERT_TRUE(waitForRestarts(1));
    EXPECT_EQ(manager->dumpFor({"--json"}),
              "{\"chip\": \"SUSPEND\", \"services\": [], \"fatal_restarts\": 1}\n");
    for (const std::vector<std::string>& wrong :
         {std::vector<std::string>{"--json", "5"}, std::vector<std::string>{"--JSON"}}) {
        EXPECT_EQ(manager->dumpFor(wrong),
                  "unknown dump options; use none, --faults, --fault N or --json\n");
    }
}

// With nothing in the table nothing is lost: the start cold-boots the chip.
TEST_F(ManagerStrictTest, PowerLostWhileParkedWithNoServiceIsNoFault) {
    startUp();
    std::string reply;
    ASSERT_TRUE(sim.control({"state", "off"}, &reply)) << reply;
    sp<RecordingCallback> five = started(5);
    EXPECT_FALSE(fatalReported());
    EXPECT_EQ(sim.chip().state(), Chip::ACTIVE);
}

TEST_F(ManagerStrictTest, LastServiceStoppingOnTheChipSuspendsIt) {
    startUp();
    sp<RecordingCallback> callback = started(5);
    const int suspendRequests = sim.sysCtrl().suspendRequests();
    ASSERT_EQ(sim.manager().exitService(5, 7), 0);
    ASSERT_TRUE(callback->waitForEvents(2));
    EXPECT_EQ(callback->events(), (std::vector<std::string>{"started", "stopped 7"}));
    ASSERT_TRUE(WaitFor([&] { return manager->getNimboState() == ManagerServer::SUSPEND; }));
    EXPECT_TRUE(logged(ANDROID_LOG_INFO, "Service 5 stopped, exit 7"));
    EXPECT_TRUE(logged(ANDROID_LOG_DEBUG, "handleNimboResponse: All services quit, suspending"));
    EXPECT_EQ(sim.chip().state(), Chip::SUSPEND);
    EXPECT_EQ(sim.sysCtrl().suspendRequests(), suspendRequests + 1);
    EXPECT_EQ(call(manager->stopService(5)), ManagerResult::SERVICE_NOT_STARTED);
}

TEST_F(ManagerStrictTest, DeadClientsAreDroppedOnTheErrorAndFatalPaths) {
    startUp();
    // An error status for a dead client: dropped, and the chip suspends as the table empties.
    sp<RecordingCallback> five = started(5);
    five->setDead(true);
    ASSERT_EQ(sim.manager().sendStatus(5, NimboManagerService::SERVICE_NOT_STARTED,
                                       NimboManagerService::UNKNOWN, 0),
              0);
    ASSERT_TRUE(logs.waitFor(ANDROID_LOG_ERROR, kTag, "Service 5 is dead"));
    ASSERT_TRUE(WaitFor([&] { return manager->getNimboState() == ManagerServer::SUSPEND; }));
    EXPECT_EQ(five->events(), (std::vector<std::string>{"started", "error 7"}));
    EXPECT_EQ(call(manager->stopService(5)), ManagerResult::SERVICE_NOT_STARTED);

    // A fatal restart with one dead and one live client: both leave the table, each told once.
    sp<RecordingCallback> six = started(6);
    sp<RecordingCallback> seven = started(7);
    six->setDead(true);
    manager->notifyAllServicesFatal("test fatal");
    ASSERT_TRUE(waitForRestarts(1));
    EXPECT_EQ(logs.count("Service 6 is dead"), 1u);
    EXPECT_EQ(six->events(), (std::vector<std::string>{"started", "error 12"}));
    EXPECT_EQ(seven->events(), (std::vector<std::string>{"started", "error 12"}));
    EXPECT_EQ(call(manager->stopService(6)), ManagerResult::SERVICE_NOT_STARTED);
    EXPECT_EQ(call(manager->stopService(7)), ManagerResult::SERVICE_NOT_STARTED);
}

// A client that died between its start and STARTED: the service does not stay running on the
// chip, whether or not its death notice comes after the entry is gone.
TEST_F(ManagerStrictTest, ServiceOfAClientFoundDeadOnStartedIsStoppedOnTheChip) {
    startUp();
    sp<RecordingCallback> dead = new RecordingCallback();
    dead->setDead(true);
    ASSERT_EQ(call(manager->startService(5, dead)), ManagerResult::OK);
    ASSERT_TRUE(logs.waitFor(ANDROID_LOG_ERROR, kTag, "Service 5 is dead"));
    ASSERT_TRUE(WaitFor([&] { return manager->getNimboState() == ManagerServer::SUSPEND; }));
    EXPECT_FALSE(sim.services().records()[5].running);
    EXPECT_EQ(sim.chip().state(), Chip::SUSPEND);
    // The death notice that comes late finds nothing to stop.
    EXPECT_EQ(call(manager->stopService(5)), ManagerResult::SERVICE_NOT_STARTED);

    // The next client of the service is served.
    sp<RecordingCallback> next = started(5);
    EXPECT_TRUE(sim.services().records()[5].running);
}

// A client found dead on STARTED and its death notice both stop its service; one stop request
// reaches the chip, whichever comes first. A second one is answered "not started" once the first
// has stopped the service, and that answer went to the next client of the service as
// onServiceError(7) (found by the model test: start 5, its client killed at once, start 5).
TEST_F(ManagerStrictTest, DeadClientsServiceIsStoppedOnceWhicheverNoticeComesFirst) {
    startUp();
    // Answers come late, so that the entry is still in the table when the other notice comes.
    sim.manager().setStatusDelay(200ms);
    auto notice = [&](int service) {
        for (const auto& entry : ManagerServerTestAccess::services(*manager)) {
            if (entry.service == service) entry.recipient->serviceDied(0, entry.callback);
        }
    };
    auto stopped = [&](int service) {
        return WaitFor([&] {
            return manager->dumpState().find("  service " + std::to_string(service) + " ") ==
                           std::string::npos &&
                   sim.manager().pendingActions() == 0;
        });
    };

    // Found dead on STARTED first, then the death notice.
    sp<RecordingCallback> five = new RecordingCallback();
    five->setDead(true);
    ASSERT_EQ(call(manager->startService(5, five)), ManagerResult::OK);
    ASSERT_TRUE(logs.waitFor(ANDROID_LOG_ERROR, kTag, "Service 5 is dead"));
    notice(5);
    ASSERT_TRUE(stopped(5));
    EXPECT_EQ(sim.services().records()[5].stopRequests, 1);

    // The death notice first, then STARTED finds the client dead.
    sp<RecordingCallback> six = new RecordingCallback();
    ASSERT_EQ(call(manager->startService(6, six)), ManagerResult::OK);
    six->setDead(true);
    notice(6);
    ASSERT_TRUE(stopped(6));
    EXPECT_EQ(sim.services().records()[6].stopRequests, 1);
    EXPECT_TRUE(sim.services().running().empty());

    // A stop the chip answered "not started" (the start had failed) took the entry with it: the
    // death notice finds nothing to stop.
    sim.manager().setStatusDelay(0ms);
    sim.managerFaults().failStarts(7, NimboManagerService::STANDBY_FAILED);
    sp<RecordingCallback> seven = new RecordingCallback();
    ASSERT_EQ(call(manager->startService(7, seven)), ManagerResult::OK);
    ASSERT_TRUE(seven->waitForEvents(1));
    ASSERT_EQ(call(manager->stopService(7)), ManagerResult::OK);
    ASSERT_TRUE(seven->waitForEvents(2));
    EXPECT_EQ(seven->events(), (std::vector<std::string>{"error 16", "error 7"}));
    ASSERT_TRUE(stopped(7));
    seven->setDead(true);
    notice(7);
    EXPECT_EQ(sim.services().records()[7].stopRequests, 1);
}

// A service the chip does not run while the table lists it: a start the chip refused, or a
// service that ended while the channel was closed (its STOPPED went nowhere). The stop of its
// client, or the one its death notice sends, is answered "not started": the client hears
// onServiceError(7), the entry goes, the chip suspends and anyone can start the service again.
// Before, the entry stayed for good, voting RESUME, until its client died or a restart.
struct NotRunning {
    const char* name;
    bool refusedStart;  // else the service exits on its own while the chip is suspended
    bool byDeath;       // else its client stops it
};

void PrintTo(const NotRunning& c, std::ostream* out) {
    *out << c.name;
}

class ManagerNotRunningTest : public ManagerStrictTest,
                              public ::testing::WithParamInterface<NotRunning> {};

const NotRunning kNotRunning[] = {
        {"RefusedStartThenStop", true, false},
        {"RefusedStartThenDeath", true, true},
        {"ExitedWhileSuspendedThenStop", false, false},
        {"ExitedWhileSuspendedThenDeath", false, true},
};

TEST_P(ManagerNotRunningTest, ItsStopTakesTheEntry) {
    const NotRunning& c = GetParam();
    startUp();
    sp<RecordingCallback> five = new RecordingCallback();
    std::vector<std::string> heard;
    if (c.refusedStart) {
        sim.managerFaults().failStarts(5, NimboManagerService::ERROR_3);
        ASSERT_EQ(call(manager->startService(5, five)), ManagerResult::OK);
        heard = {"error 6"};
    } else {
        ASSERT_EQ(call(manager->startService(5, five)), ManagerResult::OK);
        ASSERT_TRUE(five->waitForEvents(1));
        ASSERT_EQ(call(manager->suspend(5)), ManagerResult::OK);
        ASSERT_EQ(sim.chip().state(), Chip::SUSPEND);
        EXPECT_EQ(sim.manager().exitService(5, 3), -ENOTCONN);  // ended; nobody heard it
        heard = {"started"};
    }
    ASSERT_TRUE(five->waitForEvents(1));
    EXPECT_EQ(five->events(), heard);
    EXPECT_TRUE(sim.services().running().empty());
    // Until its stop, the entry is its client's.
    sp<RecordingCallback> other = new RecordingCallback();
    EXPECT_EQ(call(manager->startService(5, other)), ManagerResult::SERVICE_ALREADY_STARTED);

    if (c.byDeath) {
        five->setDead(true);
        for (const auto& entry : ManagerServerTestAccess::services(*manager)) {
            entry.recipient->serviceDied(0, entry.callback);
        }
        ASSERT_TRUE(logs.waitFor(ANDROID_LOG_ERROR, kTag, "Service 5 is dead"));
    } else {
        ASSERT_EQ(call(manager->stopService(5)), ManagerResult::OK);
        ASSERT_TRUE(five->waitForEvents(2));
        heard.push_back("error 7");
        EXPECT_EQ(five->events(), heard);
    }
    ASSERT_TRUE(WaitFor([&] { return manager->getNimboState() == ManagerServer::SUSPEND; }));
    EXPECT_TRUE(logged(ANDROID_LOG_INFO, "Service 5 was not started on Nimbo; stopped"));
    EXPECT_EQ(sim.chip().state(), Chip::SUSPEND);
    EXPECT_EQ(call(manager->stopService(5)), ManagerResult::SERVICE_NOT_STARTED);
    sim.managerFaults().failStarts(5, 0);
    ASSERT_EQ(call(manager->startService(5, other)), ManagerResult::OK);
    ASSERT_TRUE(other->waitForEvents(1));
    EXPECT_EQ(other->events(), std::vector<std::string>{"started"});
}

INSTANTIATE_TEST_SUITE_P(Manager, ManagerNotRunningTest, ::testing::ValuesIn(kNotRunning),
                         [](const auto& info) { return std::string(info.param.name); });

// A suspend that comes before the chip answered a start or stop: the chip stays reachable until
// the answer has come, so the client hears it and the table follows. Before, the suspend closed
// the channel at once; the answer went nowhere, the client never heard that its service started
// or stopped, and a stopped service's entry stayed for good (its death notice sent no stop, one
// being "on its way").
TEST_F(ManagerStrictTest, ASuspendBeforeTheAnswerLetsTheAnswerCome) {
    startUp();
    sim.manager().setStatusDelay(300ms);
    sp<RecordingCallback> five = new RecordingCallback();
    ASSERT_EQ(call(manager->startService(5, five)), ManagerResult::OK);
    ASSERT_EQ(call(manager->suspend(5)), ManagerResult::OK);
    EXPECT_EQ(sim.chip().state(), Chip::SUSPEND);
    ASSERT_TRUE(five->waitForEvents(1));
    EXPECT_EQ(five->events(), std::vector<std::string>{"started"});

    ASSERT_EQ(call(manager->stopService(5)), ManagerResult::OK);
    ASSERT_EQ(call(manager->suspend(5)), ManagerResult::OK);
    ASSERT_TRUE(five->waitForEvents(2));
    EXPECT_EQ(five->events(), (std::vector<std::string>{"started", "stopped 0"}));
    ASSERT_TRUE(WaitFor([&] { return manager->getNimboState() == ManagerServer::SUSPEND; }));
    EXPECT_EQ(sim.chip().state(), Chip::SUSPEND);
    EXPECT_EQ(call(manager->stopService(5)), ManagerResult::SERVICE_NOT_STARTED);
    EXPECT_FALSE(logs.contains(ANDROID_LOG_WARN, kTag,
                               "stopActiveClients: the chip did not answer every request within "
                               "1000 ms"));
}

// A chip that does not answer a stop within the bound: the suspend goes ahead, the answer is
// lost, and the stop is no longer taken for on its way, so the client's death sends it again and
// the service can be started by anyone once that is answered.
TEST_F(ManagerStrictTest, AStopWhoseAnswerIsLostIsSentAgainAtItsClientsDeath) {
    startUp();
    sp<RecordingCallback> five = started(5);
    sim.managerFaults().setServiceSilent(5, true);
    ASSERT_EQ(call(manager->stopService(5)), ManagerResult::OK);
    ASSERT_EQ(call(manager->suspend(5)), ManagerResult::OK);
    EXPECT_TRUE(logged(ANDROID_LOG_WARN,
                       "stopActiveClients: the chip did not answer every request within 1000 ms"));
    EXPECT_TRUE(logged(ANDROID_LOG_WARN,
                       "forgetLostAnswers: the answer to the stop of service 5 is lost; the stop "
                       "is no longer on its way"));
    EXPECT_EQ(sim.chip().state(), Chip::SUSPEND);
    sim.managerFaults().setServiceSilent(5, false);

    five->setDead(true);
    for (const auto& entry : ManagerServerTestAccess::services(*manager)) {
        entry.recipient->serviceDied(0, entry.callback);
    }
    ASSERT_TRUE(logs.waitFor(ANDROID_LOG_ERROR, kTag, "Service 5 is dead"));
    ASSERT_TRUE(WaitFor([&] { return manager->getNimboState() == ManagerServer::SUSPEND; }));
    EXPECT_EQ(sim.services().records()[5].stopRequests, 2);
    EXPECT_TRUE(sim.services().running().empty());
    sp<RecordingCallback> next = started(5);
}

// Whoever holds the manager lock (a dump, a restart that empties the queue) must find each status
// message either still queued or handled, never taken off the queue and not yet handled.
TEST_F(ManagerStrictTest, AStatusMessageStaysQueuedWhileTheManagerLockIsHeld) {
    startUp();
    sp<RecordingCallback> five = started(5);  // the chip is active: its channel is open
    // Two messages, the second sent once the first is seen queued: a handler that takes a message
    // before it holds the lock has taken the first by then, and the queue never holds two.
    const int kUnknownServices[] = {10003, 10004};
    {
        std::lock_guard<std::mutex> held(ManagerServerTestAccess::managerLock(*manager));
        for (size_t sent = 1; sent <= 2; ++sent) {
            ASSERT_EQ(sim.manager().sendStatus(kUnknownServices[sent - 1], 0,
                                               NimboManagerService::STARTED),
                      0);
            EXPECT_TRUE(WaitFor([&] {
                return ManagerServerTestAccess::queuedStatusMessages(*manager) == sent;
            })) << "a message left the queue while the manager lock was held";
        }
    }
    for (int service : kUnknownServices) {
        EXPECT_TRUE(logs.waitFor(
                ANDROID_LOG_ERROR, kTag,
                "handleNimboResponse: Could not find service " + std::to_string(service)));
    }
    EXPECT_EQ(ManagerServerTestAccess::queuedStatusMessages(*manager), 0u);
}

TEST_F(ManagerStrictTest, ChipCrashIsReportedAndTheChipComesBack) {
    startUp();
    auto clockModeSets = [&] {
        size_t sets = 0;
        for (const auto& record : logs.records()) {
            if (record.message.rfind("[TIME_LOGGER] setClockMode took ", 0) == 0) ++sets;
        }
        return sets;
    };
    const size_t setsBefore = clockModeSets();
    sp<RecordingCallback> callback = started(5);
    ASSERT_TRUE(WaitFor([&] { return sim.errorEventReads() > 0; }));
    // The thermal monitor's first check after the resume switches the clock mode; a crash in the
    // middle of it would be reported as a failed switch rather than by the error event.
    ASSERT_TRUE(WaitFor([&] { return clockModeSets() > setsBefore; })) << logs.dump();
    sim.crash('1');
    ASSERT_TRUE(waitForRestarts(1));
    EXPECT_EQ(callback->events(), (std::vector<std::string>{"started", "error 12"}));
    EXPECT_TRUE(logged(ANDROID_LOG_ERROR,
                       "NIMBO_FATAL error is observed! Reason: error event reported by kernel. "
                       "Starting a thread to reboot Nimbo."));
    EXPECT_EQ(sim.chip().state(), Chip::SUSPEND);
    EXPECT_TRUE(sim.services().running().empty());
    // Powered again: a start goes through the new channel and the chip answers it.
    sp<RecordingCallback> again = started(5);
    EXPECT_EQ(sim.chip().state(), Chip::ACTIVE);
}

}  // namespace
}  // namespace NimboManager
}  // namespace android
