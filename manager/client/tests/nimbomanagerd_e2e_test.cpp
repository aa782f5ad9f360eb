// nimbomanagerd as a process, with nimbo_sim and nimboctl, in a fresh device root.

#include <android-base/file.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <hidl_testing/CallTimes.h>
#include <hidl_testing/ProcessStats.h>
#include <nimbo_sim/Simulator.h>
#include <platform/DevicePath.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <testing/ChildProcess.h>
#include <testing/TempDeviceRoot.h>
#include <testing/WaitFor.h>
#include <vendor/vantor_vellumix/1.0/IManagerService.h>

#include <atomic>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "DaemonProcessTest.h"
#include "ManagerTestSupport.h"

using namespace std::chrono_literals;

using android::sp;
using android::NimboManager::ManagerResult;
using android::NimboManager::RecordingCallback;
using testing_support::ChildProcess;
using testing_support::WaitFor;
using vendor::vantor_vellumix::V1_0::IManagerService;

namespace {

using manager_testing::kTimeout;
using manager_testing::Occurrences;

class NimboManagerdTest : public manager_testing::DaemonProcessTest {};

TEST_F(NimboManagerdTest, ProgramsExplainTheirUsageAndExitStatuses) {
    struct Case {
        std::vector<std::string> args;
        int status;
        const char* output;
    };
    const Case cases[] = {
            {{BIN_DIR "/nimbomanagerd", "--help"}, 0, "usage: nimbomanagerd"},
            {{BIN_DIR "/nimbomanagerd", "--bogus"}, 2, "usage: nimbomanagerd"},
            {{BIN_DIR "/nimboctl", "--help"}, 0, "usage: nimboctl"},
            // A usage error says what was wrong in one line, then gives the usage.
            {{BIN_DIR "/nimboctl", "frobnicate", "5"},
             2,
             "nimboctl: unknown command 'frobnicate'\n\nusage: nimboctl"},
            {{BIN_DIR "/nimboctl", "start", "five"},
             2,
             "nimboctl: 'five' is not a service id (a whole number)\n\nusage: nimboctl"},
            {{BIN_DIR "/nimboctl"}, 2, "nimboctl: no command given\n\nusage: nimboctl"},
            {{BIN_DIR "/nimboctl", "--timeout", "0", "dump"},
             2,
             "nimboctl: --timeout needs a whole number of seconds from 1 to 86400, not '0'\n\n"
             "usage: nimboctl"},
            {{BIN_DIR "/nimboctl", "rm", "5"},
             2,
             "nimboctl: wrong arguments for 'rm', expected rm SERVICE CHIP_PATH\n\nusage:"},
            {{BIN_DIR "/nimboctl", "dump"}, 3, "no manager instance \"default\" is registered"},
            {{BIN_DIR "/nimboctl", "--wait", "--timeout", "1", "dump"},
             3,
             "nimboctl: no manager instance \"default\" registered within 1 s\n"},
    };
    for (const auto& c : cases) {
        ChildProcess p(c.args, root.path() + "/usage.log");
        int status = -1;
        ASSERT_TRUE(p.waitExit(kTimeout, &status));
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == c.status) << c.args.back();
        if (c.status == 2) {
            EXPECT_EQ(p.log().rfind(c.output, 0), 0u) << p.log();
        } else {
            EXPECT_NE(p.log().find(c.output), std::string::npos) << p.log();
        }
    }
}

// SIGINT or SIGTERM ends a start as an ordinary stop: its services are stopped before it leaves,
// and the daemon never takes it for a client that died.
TEST_F(NimboManagerdTest, StartEndedBySignalStopsItsServicesFirst) {
    startServing();
    for (int signal : {SIGINT, SIGTERM}) {
        SCOPED_TRACE(signal);
        auto client = startClient("client", {"start", "5", "6"});
        ASSERT_TRUE(client->waitForLog("service 6: started", kTimeout)) << client->log();
        ASSERT_TRUE(client->waitForLog("service 5: started", kTimeout)) << client->log();
        client->kill(signal);
        int status = -1;
        ASSERT_TRUE(client->waitExit(kTimeout, &status));
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
        for (const char* line : {"stop 5: OK", "stop 6: OK", "service 5: stopped, exit 0",
                                 "service 6: stopped, exit 0"}) {
            EXPECT_NE(client->log().find(line), std::string::npos) << client->log();
        }
        ASSERT_TRUE(WaitFor([&] { return chipSuspended(); }, kTimeout)) << ctlOutput({"status"});
    }
    // A call served after the clients' ends: a death notice would have come before it.
    auto dump = startClient("dump", {"dump"});
    ASSERT_TRUE(dump->waitExit(kTimeout));
    EXPECT_NE(dump->log().find("services: 0"), std::string::npos) << dump->log();
    EXPECT_NE(daemon->log().find("Service 6 stopped, exit 0"), std::string::npos);
    EXPECT_EQ(daemon->log().find("died"), std::string::npos) << daemon->log();
    EXPECT_EQ(daemon->log().find(" E "), std::string::npos) << daemon->log();
}

TEST_F(NimboManagerdTest, ParksWithoutAChipAndNeverRegisters) {
    startSimulator({"--absent"});
    startDaemon();
    ASSERT_TRUE(daemon->waitForLog("main: Nimbo is not present.", kTimeout)) << daemon->log();
    EXPECT_TRUE(alive(*daemon));
    EXPECT_EQ(IManagerService::tryGetService(), nullptr);
    EXPECT_EQ(daemon->log().find("main: Nimbo is present."), std::string::npos);
}

TEST_F(NimboManagerdTest, ParksAfterFiveFailedStartUpsAndNeverRegisters) {
    startSimulator();
    ASSERT_EQ(ctl({"fail", "set-state", "EIO", "100"}), 0);
    startDaemon();
    ASSERT_TRUE(daemon->waitForLog(
            "main: Could not initialize Nimbo after 5 retries.  Will not register as service.",
            kTimeout))
            << daemon->log();
    EXPECT_TRUE(alive(*daemon));
    EXPECT_EQ(IManagerService::tryGetService(), nullptr);
    std::string log = daemon->log();
    size_t attempts = 0;
    for (size_t at = 0;
         (at = log.find("initialize: could not power on Nimbo", at)) != std::string::npos; ++at) {
        ++attempts;
    }
    EXPECT_EQ(attempts, 5u);
}

TEST_F(NimboManagerdTest, KilledClientsServiceIsStoppedAndErrorEventReachesEveryClient) {
    startServing();
    ASSERT_TRUE(chipSuspended());
    auto clientA = startClient("client-a", {"start", "5"});
    auto clientB = startClient("client-b", {"start", "7"});
    ASSERT_TRUE(clientA->waitForLog("service 5: started", kTimeout)) << clientA->log();
    ASSERT_TRUE(clientB->waitForLog("service 7: started", kTimeout)) << clientB->log();
    // A callback of this process, called across processes.
    sp<RecordingCallback> callback = new RecordingCallback();
    ASSERT_EQ(manager->startService(6, callback).withDefault(ManagerResult::UNKNOWN_ERROR),
              ManagerResult::OK);
    ASSERT_TRUE(callback->waitForEvents(1));
    EXPECT_EQ(callback->events(), std::vector<std::string>{"started"});

    clientA->kill();
    ASSERT_TRUE(daemon->waitForLog("Service Client 5 died, stopping service...", kTimeout));
    ASSERT_TRUE(daemon->waitForLog("Service 5 is dead", kTimeout)) << daemon->log();
    EXPECT_EQ(manager->stopService(5).withDefault(ManagerResult::UNKNOWN_ERROR),
              ManagerResult::SERVICE_NOT_STARTED);

    ASSERT_EQ(ctl({"event", "1"}), 0);
    ASSERT_TRUE(callback->waitForEvents(2));
    EXPECT_EQ(callback->events(), (std::vector<std::string>{"started", "error 12"}));
    ASSERT_TRUE(clientB->waitForLog("service 7: error 12 (NIMBO_FATAL)", kTimeout))
            << clientB->log();
    // nimboctl leaves once its last service is gone.
    int status = -1;
    ASSERT_TRUE(clientB->waitExit(kTimeout, &status));
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    ASSERT_TRUE(daemon->waitForLog("operator(): Nimbo up", kTimeout));
    EXPECT_TRUE(WaitFor([&] { return chipSuspended(); }, kTimeout)) << ctlOutput({"status"});
}

TEST_F(NimboManagerdTest, NimboctlVotesAndDumpsTheState) {
    startServing();
    auto client = startClient("client", {"start", "5", "6"});
    ASSERT_TRUE(client->waitForLog("service 6: started", kTimeout)) << client->log();
    auto vote = startClient("vote", {"suspend", "5"});
    ASSERT_TRUE(vote->waitExit(kTimeout));
    EXPECT_NE(vote->log().find("suspend 5: OK"), std::string::npos);
    auto dump = startClient("dump", {"dump"});
    ASSERT_TRUE(dump->waitExit(kTimeout));
    EXPECT_NE(dump->log().find("chip: RESUME\nservices: 2\n  service 5 requests SUSPEND\n"
                               "  service 6 requests RESUME\n"),
              std::string::npos)
            << dump->log();
    auto bad = startClient("bad", {"stop", "9"});
    int status = -1;
    ASSERT_TRUE(bad->waitExit(kTimeout, &status));
    EXPECT_EQ(WEXITSTATUS(status), 1);
    EXPECT_NE(bad->log().find("stop 9: SERVICE_NOT_STARTED"), std::string::npos);
}

// A malformed line in the shell is refused whole: nothing of it reaches the daemon, not even the
// part of it that would be well formed alone.
TEST_F(NimboManagerdTest, ShellRefusesAMalformedLineWithoutActingOnIt) {
    startServing();
    auto shell = std::make_unique<ChildProcess>(
            std::vector<std::string>{"/bin/sh", "-c",
                                     "printf 'start 5 x\\ndump\\n' | " BIN_DIR "/nimboctl shell"},
            root.path() + "/shell.log");
    int status = -1;
    ASSERT_TRUE(shell->waitExit(kTimeout, &status)) << shell->log();
    EXPECT_EQ(WEXITSTATUS(status), 1) << shell->log();
    EXPECT_NE(shell->log().find("bad command: start 5 x"), std::string::npos) << shell->log();
    EXPECT_NE(shell->log().find("services: 0\n"), std::string::npos) << shell->log();
    EXPECT_EQ(shell->log().find("service 5: started"), std::string::npos) << shell->log();
}

// A start the chip refused, across processes: the entry stays its client's until that client
// stops it; the chip answers the stop "not started", the entry goes, and `nimboctl start`, told,
// ends. Anyone can then start the service.
TEST_F(NimboManagerdTest, RefusedStartIsEndedByItsClientsStop) {
    startServing();
    ASSERT_EQ(ctl({"service-fail", "5", "3"}), 0);
    auto client = startClient("client", {"start", "5"});
    ASSERT_TRUE(client->waitForLog("service 5: error 6 (NIMBO_ERROR_3)", kTimeout))
            << client->log();
    auto other = startClient("other", {"start", "5"});
    ASSERT_TRUE(other->waitExit(kTimeout));
    EXPECT_NE(other->log().find("start 5: SERVICE_ALREADY_STARTED"), std::string::npos);
    auto stop = startClient("stop", {"stop", "5"});
    ASSERT_TRUE(stop->waitExit(kTimeout));
    EXPECT_NE(stop->log().find("stop 5: OK"), std::string::npos);
    int status = -1;
    ASSERT_TRUE(client->waitExit(kTimeout, &status)) << client->log();
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << client->log();
    EXPECT_NE(client->log().find("service 5: error 7 (SERVICE_NOT_STARTED)"), std::string::npos);
    ASSERT_TRUE(WaitFor([&] { return chipSuspended(); }, kTimeout));
    ASSERT_EQ(ctl({"service-fail", "5", "0"}), 0);
    auto again = startClient("again", {"start", "5"});
    ASSERT_TRUE(again->waitForLog("service 5: started", kTimeout)) << again->log();
}

TEST_F(NimboManagerdTest, HeatedZoneWarnsClientsAndStopsTheirServicesTwoSecondsLater) {
    startServing();
    auto reading = startClient("thermal", {"thermal"});
    ASSERT_TRUE(reading->waitExit(kTimeout));
    EXPECT_NE(reading->log().find("thermal: LOW"), std::string::npos) << reading->log();
    // nimboctl reads commands from a standard input that is not a terminal: give it an empty
    // file, not whatever the test runner's is.
    const std::string empty = root.path() + "/empty";
    ASSERT_TRUE(android::base::WriteStringToFile("", empty));
    auto client = std::make_unique<ChildProcess>(
            std::vector<std::string>{"/bin/sh", "-c", "exec \"$0\" start 5 6 <\"$1\"",
                                     BIN_DIR "/nimboctl", empty},
            root.path() + "/client.log");
    ASSERT_TRUE(client->waitForLog("service 6: started", kTimeout)) << client->log();
    sp<RecordingCallback> callback = new RecordingCallback();
    ASSERT_EQ(manager->startService(7, callback).withDefault(ManagerResult::UNKNOWN_ERROR),
              ManagerResult::OK);
    ASSERT_TRUE(callback->waitForEvents(1));

    // The daemon's monitor reads the zone within its 5-second period.
    ASSERT_EQ(ctl({"thermal", "set", "kpx_cpu", "90000"}), 0);
    ASSERT_TRUE(callback->waitForEvents(2)) << daemon->log();
    const auto warned = std::chrono::steady_clock::now();
    EXPECT_EQ(callback->events()[1], "error 19");
    ASSERT_TRUE(client->waitForLog("service 5: error 19 (NIMBO_THERMAL_CRITICAL)", kTimeout));
    ASSERT_TRUE(client->waitForLog("service 6: error 19 (NIMBO_THERMAL_CRITICAL)", kTimeout));
    ASSERT_TRUE(callback->waitForEvents(3));
    EXPECT_GE(std::chrono::steady_clock::now() - warned, 1500ms);
    EXPECT_EQ(callback->events()[2], "stopped 0");
    ASSERT_TRUE(client->waitForLog("service 5: stopped, exit 0", kTimeout)) << client->log();
    ASSERT_TRUE(client->waitForLog("service 6: stopped, exit 0", kTimeout)) << client->log();
    EXPECT_TRUE(daemon->waitForLog("Grace period of 2 seconds expired, killing all services",
                                   kTimeout));
    // Every service gone: the chip is suspended and the monitor with it.
    EXPECT_TRUE(WaitFor([&] { return chipSuspended(); }, kTimeout)) << ctlOutput({"status"});
    int status = -1;
    ASSERT_TRUE(client->waitExit(kTimeout, &status));
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status << "\n" << client->log();
}

// A chip suspended with its services still there, then heated past Critical: the monitor is
// stopped, so no sequence runs, but the daemon reads the zones on demand and neither starts nor
// resumes anything on the hot chip.
TEST_F(NimboManagerdTest, HotSuspendedChipIsNeitherStartedNorResumed) {
    startServing();
    auto client = startClient("client", {"start", "5"});
    ASSERT_TRUE(client->waitForLog("service 5: started", kTimeout)) << client->log();
    auto vote = startClient("vote", {"suspend", "5"});
    ASSERT_TRUE(vote->waitExit(kTimeout));
    ASSERT_TRUE(WaitFor([&] { return chipSuspended(); }, kTimeout)) << ctlOutput({"status"});
    ASSERT_EQ(ctl({"thermal", "set", "kpx_cpu", "85000"}), 0);

    struct Case {
        std::vector<std::string> words;
        int status;
        const char* output;
    };
    const Case cases[] = {
            {{"thermal"}, 0, "thermal: CRITICAL"},
            {{"resume", "5"}, 1, "resume 5: NIMBO_THERMAL_CRITICAL"},
            {{"start", "7"}, 1, "start 7: NIMBO_THERMAL_CRITICAL"},
    };
    for (const auto& c : cases) {
        auto p = startClient("case", c.words);
        int status = -1;
        ASSERT_TRUE(p->waitExit(kTimeout, &status)) << c.words[0];
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == c.status) << c.words[0];
        EXPECT_NE(p->log().find(c.output), std::string::npos) << p->log();
    }
    EXPECT_TRUE(chipSuspended());
    EXPECT_NE(ctlOutput({"services"}).find("service 5: running"), std::string::npos);
    EXPECT_EQ(ctlOutput({"services"}).find("service 7"), std::string::npos);
    EXPECT_EQ(daemon->log().find("Sleep 2 seconds before killing all services"), std::string::npos);

    // Cooled (at once: the model would take a second or more): served again.
    ASSERT_EQ(ctl({"thermal", "set", "kpx_cpu", "40000"}), 0);
    auto resumed = startClient("resumed", {"resume", "5"});
    ASSERT_TRUE(resumed->waitExit(kTimeout));
    EXPECT_NE(resumed->log().find("resume 5: OK"), std::string::npos) << resumed->log();
}

// Each kind of malformed chip log record (nimbo_sim ctl log-malformed): read within the 4096-byte
// record and forwarded, or counted (the dump) and reported, the first at once.
TEST_F(NimboManagerdTest, MalformedChipLogRecordsAreForwardedOrCountedAndReported) {
    startServing();
    auto client = startClient("client", {"start", "5"});
    ASSERT_TRUE(client->waitForLog("service 5: started", kTimeout)) << client->log();
    ASSERT_TRUE(WaitFor(
            [&] { return ctlOutput({"log"}).find("log-channel: open") != std::string::npos; },
            kTimeout));
    for (const char* kind : {"short", "length", "tag", "text"}) {
        ASSERT_EQ(ctl({"log-malformed", kind}), 0) << kind;
    }
    ASSERT_EQ(ctl({"log-emit", "0", "4", "nimbo_e2e", "after", "the", "malformed"}), 0);
    ASSERT_TRUE(daemon->waitForLog("): after the malformed", kTimeout)) << daemon->log();
    const std::string log = daemon->log();
    // "length" (past the record) and "text" (no zero before the record's filling zeros).
    EXPECT_EQ(Occurrences(log, "): malformed record\n"), 1u) << log;
    EXPECT_EQ(Occurrences(log, "): malformed recordX\n"), 1u) << log;
    // "short" (100 bytes) and "tag" (no zero within the payload length).
    EXPECT_EQ(Occurrences(log, "malformed record dropped ("), 1u) << log;
    EXPECT_NE(log.find("malformed record dropped (100 bytes, not 4096); 1 dropped in all"),
              std::string::npos);
    auto dump = startClient("dump", {"dump"});
    ASSERT_TRUE(dump->waitExit(kTimeout));
    EXPECT_NE(dump->log().find("chip log records dropped: 2\n"), std::string::npos) << dump->log();
}

// The pauses between failing restarts, in the order the daemon logged them.
std::vector<int> LoggedPauses(const std::string& log) {
    const std::string before = "failed; waiting ";
    std::vector<int> pauses;
    for (size_t at = 0; (at = log.find(before, at)) != std::string::npos; at += before.size()) {
        pauses.push_back(atoi(log.c_str() + at + before.size()));
    }
    return pauses;
}

// The chip's log reaches the daemon's log; then the simulator dies under the running daemon: the
// watchdog notices without any client call, the restarts that keep failing are spaced out, and
// once a simulator is back the chip is parked again and serves new services.
TEST_F(NimboManagerdTest, ChipLogIsForwardedAndAKilledChipIsRestartedWithPausesUntilItReturns) {
    startServing();
    auto client = startClient("client", {"start", "5"});
    ASSERT_TRUE(client->waitForLog("service 5: started", kTimeout)) << client->log();
    ASSERT_EQ(ctl({"log-emit", "0", "4", "nimbo_e2e", "hello", "from", "the", "chip"}), 0);
    ASSERT_TRUE(daemon->waitForLog("): hello from the chip", kTimeout)) << daemon->log();

    sim->kill();
    ASSERT_TRUE(sim->waitExit(kTimeout));
    const char* kWatchdog = "NIMBO_FATAL error is observed! Reason: watchdog timeout.";
    ASSERT_TRUE(daemon->waitForLog(kWatchdog, kTimeout)) << daemon->log();
    ASSERT_TRUE(client->waitForLog("service 5: error 12 (NIMBO_FATAL)", kTimeout));
    // Pauses of 0.1, 0.2, 0.4 ... 3.2 s, 6.3 s in all, come before the first pause of 5 s:
    // about 7 restarts in that time, not hundreds.
    const auto failed = std::chrono::steady_clock::now();
    const size_t cyclesBefore = Occurrences(daemon->log(), "operator(): About to shutdown nimbo");
    ASSERT_TRUE(daemon->waitForLog("failed; waiting 5000 ms between restarts", 30s))
            << daemon->log();
    EXPECT_GE(std::chrono::steady_clock::now() - failed, 6s);
    const std::string log = daemon->log();
    const size_t cycles = Occurrences(log, "operator(): About to shutdown nimbo") - cyclesBefore;
    EXPECT_GE(cycles, 5u) << log;
    EXPECT_LE(cycles, 8u) << log;
    // Each pause is logged once, when it changes: they double from 100 ms (a fatal report that
    // comes while a restart is already due may skip one) and stop at 5 s.
    const std::vector<int> pauses = LoggedPauses(log);
    ASSERT_FALSE(pauses.empty()) << log;
    EXPECT_LE(pauses.front(), 200) << log;
    EXPECT_EQ(pauses.back(), 5000) << log;
    for (size_t i = 1; i < pauses.size(); ++i) {
        EXPECT_TRUE(pauses[i] == std::min(2 * pauses[i - 1], 5000) ||
                    pauses[i] == std::min(4 * pauses[i - 1], 5000))
                << pauses[i - 1] << " then " << pauses[i] << "\n"
                << log;
    }
    EXPECT_GE(Occurrences(log, "Reason: failed to suspend."), cycles);

    startSimulator();
    ASSERT_TRUE(daemon->waitForLog("rebootNimbo: restart succeeded after", kTimeout))
            << daemon->log();
    EXPECT_TRUE(WaitFor([&] { return chipSuspended(); }, kTimeout)) << ctlOutput({"status"});
    auto again = startClient("again", {"start", "6"});
    ASSERT_TRUE(again->waitForLog("service 6: started", kTimeout)) << again->log();
}

}  // namespace

namespace {

// A client stopped with SIGSTOP stops reading its callbacks; the daemon's callbacks to it queue
// and then fail, and nobody else waits for it.
TEST_F(NimboManagerdTest, StoppedClientDelaysNoOtherClient) {
    startServing();
    auto stopped = startClient("stopped", {"start", "5"});
    ASSERT_TRUE(stopped->waitForLog("service 5: started", kTimeout)) << stopped->log();
    stopped->kill(SIGSTOP);
    // Statuses through the simulator's control socket directly: a program per status is slow.
    const std::string control = platform::DevicePath(nimbo_sim::kControlPath);
    auto sendStatus = [&] {
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        memcpy(address.sun_path, control.c_str(), control.size() + 1);
        android::base::unique_fd fd(socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0));
        const char request[] =
                "send-status\0"
                "5\0started";
        char reply[256];
        return connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) == 0 &&
               send(fd, request, sizeof(request) - 1, MSG_NOSIGNAL) > 0 &&
               recv(fd, reply, sizeof(reply), 0) > 0 && reply[0] == '0';
    };
    auto count = [&](const std::string& text) {
        std::string log = daemon->log();
        int n = 0;
        for (size_t at = 0; (at = log.find(text, at)) != std::string::npos; ++at) n++;
        return n;
    };
    // Hundreds of statuses fill the client's socket; thousands more fill its queue, and the
    // daemon logs the callbacks that fail and carries on.
    const std::string failed = "Service 5: callback onServiceStarted failed";
    int sent = 0;
    while (sent < 20000 && (sent < 300 || count(failed) == 0)) {
        for (int i = 0; i < 500; ++i, ++sent) ASSERT_TRUE(sendStatus()) << sent;
        ASSERT_TRUE(WaitFor([&] { return count("Service 5 started") >= sent + 1; }, kTimeout))
                << sent << " sent, " << count("Service 5 started") << " handled";
    }
    EXPECT_GT(count(failed), 0) << sent << " statuses sent";
    EXPECT_EQ(1, count("oneway calls to pid " + std::to_string(stopped->pid())));

    auto dump = startClient("dump", {"--timeout", "10", "dump"});
    int status = -1;
    ASSERT_TRUE(dump->waitExit(kTimeout, &status));
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << dump->log();
    EXPECT_NE(dump->log().find("service 5"), std::string::npos) << dump->log();
    sp<RecordingCallback> callback = new RecordingCallback();
    auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(manager->startService(6, callback).withDefault(ManagerResult::UNKNOWN_ERROR),
              ManagerResult::OK);
    EXPECT_LT(std::chrono::steady_clock::now() - start, 1s);
    EXPECT_TRUE(callback->waitForEvents(1));

    // Once it runs again it gets the callbacks that were queued, and it is still served.
    stopped->kill(SIGCONT);
    EXPECT_TRUE(stopped->waitForLog("service 5: started", kTimeout));
    stopped->kill();
    EXPECT_TRUE(daemon->waitForLog("Service Client 5 died, stopping service...", kTimeout));
}

// nimboctl gives up on a call the manager does not answer: on --timeout, or on SIGTERM.
TEST_F(NimboManagerdTest, NimboctlEndsACallThatHangs) {
    startServing();
    daemon->kill(SIGSTOP);
    auto timed = startClient("timed", {"--timeout", "1", "dump"});
    auto signalled = startClient("signalled", {"dump"});
    int status = -1;
    ASSERT_TRUE(timed->waitExit(kTimeout, &status));
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 4);
    EXPECT_NE(timed->log().find("nimboctl: the manager did not answer in time"), std::string::npos)
            << timed->log();
    // Signalled once its main thread waits in the call (connecting, or for the reply).
    auto inCall = [&] {
        std::string syscall;
        android::base::ReadFileToString("/proc/" + std::to_string(signalled->pid()) + "/syscall",
                                        &syscall);
        long number = atol(syscall.c_str());
        return number == SYS_recvmsg || number == SYS_connect;
    };
    ASSERT_TRUE(WaitFor(inCall, kTimeout));
    signalled->kill(SIGTERM);
    ASSERT_TRUE(signalled->waitExit(kTimeout, &status));
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 128 + SIGTERM);
    EXPECT_NE(signalled->log().find("nimboctl: interrupted while waiting for the manager"),
              std::string::npos)
            << signalled->log();
    daemon->kill(SIGCONT);
}

}  // namespace

namespace {

// Asks |manager| for its dump into |writeFd| on a thread of its own; |done| turns true when the
// call returns, whatever became of the dump.
std::thread debugInto(const sp<IManagerService>& manager, int writeFd, std::atomic<bool>* done) {
    return std::thread([manager, writeFd, done] {
        native_handle_t* h = native_handle_create(1, 0);
        h->data[0] = writeFd;
        android::hardware::hidl_handle handle(h);
        (void)manager->debug(handle, {}).isOk();  // what counts is the daemon's next answer
        native_handle_delete(h);
        *done = true;
    });
}

}  // namespace

// A reader that closed early or never reads costs the daemon nothing but that dump, and the next
// reader gets the whole dump. (The dump stays small: at most the 22 defined services and their
// launches. A reader that never reads is given a pipe that is full already.)
TEST_F(NimboManagerdTest, NoDumpReaderHarmsTheDaemonAndTheNextGetsTheWholeDump) {
    startServing();
    for (int service : {1, 5, 10004}) {
        ASSERT_EQ(manager->useDynamicService(service).withDefault(ManagerResult::UNKNOWN_ERROR),
                  ManagerResult::OK);
    }

    {  // The reader closed its end before the dump was written.
        int fds[2];
        ASSERT_EQ(pipe2(fds, O_CLOEXEC), 0);
        close(fds[0]);
        std::atomic<bool> done{false};
        debugInto(manager, fds[1], &done).join();
        close(fds[1]);
        ASSERT_TRUE(manager->ping().isOk()) << daemon->log();
    }
    {  // The reader never reads: the call still returns, the rest of the dump is dropped.
        int fds[2];
        ASSERT_EQ(pipe2(fds, O_CLOEXEC), 0);
        android::base::unique_fd readEnd(fds[0]), writeEnd(fds[1]);
        const int capacity = fcntl(writeEnd.get(), F_GETPIPE_SZ);
        ASSERT_GT(capacity, 0);
        const std::string filler(capacity, 'x');
        ASSERT_TRUE(android::base::WriteFully(writeEnd.get(), filler.data(), filler.size()));
        std::atomic<bool> done{false};
        std::thread call = debugInto(manager, writeEnd.get(), &done);
        if (!WaitFor([&] { return done.load(); }, kTimeout)) {
            call.detach();
            FAIL() << "the dump call never returned";
        }
        call.join();
        // Once the deadline passed, the daemon holds the pipe no more, and the reader gets what
        // the pipe held, none of the dump, and its end.
        ASSERT_TRUE(WaitFor([&] { return !hidl_testing::holdsFileOf(daemon->pid(), readEnd); },
                            kTimeout));
        writeEnd.reset();
        std::string got;
        ASSERT_TRUE(android::base::ReadFdToString(readEnd, &got));
        EXPECT_EQ(got.size(), filler.size());
        EXPECT_EQ(manager->useDynamicService(7).withDefault(ManagerResult::UNKNOWN_ERROR),
                  ManagerResult::OK);
    }

    auto dump = startClient("dump", {"--timeout", "10", "dump"});
    int status = -1;
    ASSERT_TRUE(dump->waitExit(kTimeout, &status));
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    const std::string text = dump->log();
    EXPECT_NE(text.find("pending dynamic launches: 1 5 7 10004\nqueued status messages:"),
              std::string::npos)
            << text;
    EXPECT_NE(text.find("fatal restarts: 0\n"), std::string::npos);
    EXPECT_NE(text.find("thermal emergency: no\n"), std::string::npos) << text;
}

// A log channel that never opens in time: the log client tries on its own thread, so a resume
// takes no longer than one with a prompt log channel, other clients' calls are not held, a suspend
// does not wait for the open under way, and records flow once a later attempt opens the channel.
TEST_F(NimboManagerdTest, LogChannelThatNeverOpensHoldsNoClient) {
    using std::chrono::milliseconds;
    using std::chrono::steady_clock;
    startServing();
    sp<RecordingCallback> callback = new RecordingCallback();
    ASSERT_EQ(manager->startService(5, callback).withDefault(ManagerResult::UNKNOWN_ERROR),
              ManagerResult::OK);
    ASSERT_TRUE(callback->waitForEvents(1));
    auto timed = [&](auto call) {
        const auto begin = steady_clock::now();
        EXPECT_EQ(call().withDefault(ManagerResult::UNKNOWN_ERROR), ManagerResult::OK);
        return std::chrono::duration_cast<milliseconds>(steady_clock::now() - begin);
    };
    auto suspend = [&] { return manager->suspend(5); };
    auto resume = [&] { return manager->resume(5); };
    timed(suspend);
    ASSERT_TRUE(WaitFor([&] { return chipSuspended(); }, kTimeout));
    // The fastest of three resumes with a prompt log channel.
    milliseconds prompt = milliseconds::max();
    for (int i = 0; i < 3; ++i) {
        prompt = std::min(prompt, timed(resume));
        timed(suspend);
    }
    // Every open of channel 8 answered 60 s late: the log client gives up on each after 2 s.
    ASSERT_EQ(ctl({"open-late", "8", "60000", "100"}), 0);
    milliseconds slow = milliseconds::max();
    milliseconds slowestSuspend{0};
    for (int i = 0; i < 3; ++i) {
        milliseconds resumeTime{0};
        std::thread first([&] { resumeTime = timed(resume); });
        // Another client's call once the chip is active, its log channel being opened meanwhile.
        ASSERT_TRUE(WaitFor([&] { return !chipSuspended(); }, kTimeout));
        const milliseconds other = timed([&] { return manager->useDynamicService(9); });
        first.join();
        EXPECT_LT(other.count(), 1000) << "ms, another client's call in round " << i;
        slow = std::min(slow, resumeTime);
        slowestSuspend = std::max(slowestSuspend, timed(suspend));
    }
    RecordProperty("resume_ms_prompt_log", std::to_string(prompt.count()));
    RecordProperty("resume_ms_log_never_opens", std::to_string(slow.count()));
    EXPECT_LT((slow - prompt).count(), 300)
            << "ms more than with a prompt channel (" << prompt.count() << " ms)";
    EXPECT_LT(slowestSuspend.count(), 1000) << "ms, the slowest suspend";
    // Left to its three attempts, the log client reports the failure as before.
    timed(resume);
    EXPECT_TRUE(daemon->waitForLog("start: Open nimbocomm client error (", kTimeout))
            << daemon->log();
    timed(suspend);

    // The channel answers again: the attempt of the next resume opens it and records flow.
    ASSERT_EQ(ctl({"open-late", "8", "1", "1"}), 0);
    timed(resume);
    ASSERT_TRUE(WaitFor(
            [&] { return ctlOutput({"log"}).find("log-channel: open") != std::string::npos; }, 20s))
            << daemon->log();
    ASSERT_EQ(ctl({"log-emit", "0", "4", "nimbo_e2e", "after", "the", "slow", "channel"}), 0);
    EXPECT_TRUE(daemon->waitForLog("): after the slow channel", kTimeout)) << daemon->log();
}

namespace {

// A client of the daemon that tries to hold its binder thread (hidl_hostile_client --help).
std::unique_ptr<ChildProcess> startHostile(const std::string& log,
                                           const std::vector<std::string>& words) {
    std::vector<std::string> args{TEST_BIN_DIR "/hidl_hostile_client", words[0],
                                  IManagerService::descriptor, "default"};
    args.insert(args.end(), words.begin() + 1, words.end());
    return std::make_unique<ChildProcess>(args, log);
}

// Times 20 calls of another client (this process) while a hostile one is at work.
hidl_testing::CallTimes timeOtherClient(const sp<IManagerService>& manager) {
    return hidl_testing::TimeCalls([manager] { (void)manager->getThermalCondition().isOk(); }, 20,
                                   10s);
}

}  // namespace

// A client passes an endpoint whose listen backlog is full as its callback: its start returns at
// once instead of holding the daemon in connect() for the client's lifetime, other clients are
// served meanwhile, and once the death watch's bound (5 s) passes it is taken for dead and its
// service stopped, though the process runs on.
TEST_F(NimboManagerdTest, CallbackEndpointWithAFullBacklogHoldsNobody) {
    startServing();
    auto hostile = startHostile(root.path() + "/hostile.log", {"deaf-call", "1", "5"});
    ASSERT_TRUE(hostile->waitForLog("returned ", kTimeout)) << hostile->log();
    const std::string log = hostile->log();
    EXPECT_NE(log.find("returned 0 in "), std::string::npos) << log;
    const long startMs = atol(log.c_str() + log.find("returned 0 in ") + 14);
    EXPECT_LT(startMs, 1000) << log;
    RecordProperty("hostile_start_ms", std::to_string(startMs));
    const auto times = timeOtherClient(manager);
    ASSERT_TRUE(times.finished) << times.summary();
    EXPECT_LT(times.median(), 100ms) << times.summary();
    EXPECT_LT(times.slowest(), 1s) << times.summary();
    RecordProperty("other_client_calls", times.summary());

    EXPECT_TRUE(daemon->waitForLog("Service Client 5 died, stopping service...", kTimeout))
            << daemon->log();
    EXPECT_TRUE(alive(*hostile));
    EXPECT_TRUE(WaitFor([&] { return chipSuspended(); }, kTimeout)) << ctlOutput({"status"});
    EXPECT_NE(ctlOutput({"services"}).find("service 5: stopped"), std::string::npos)
            << ctlOutput({"services"});
}

// Four clients ask for the dump again and again, each time into a full pipe they never read: each
// call returns at once, the dumps they do not take are dropped after their deadline, and other
// clients are served meanwhile; a reader that reads its pipe still gets the whole dump.
TEST_F(NimboManagerdTest, DumpsIntoPipesNobodyDrainsHoldNobody) {
    startServing();
    std::vector<std::unique_ptr<ChildProcess>> hostile;
    for (int i = 0; i < 4; ++i) {
        hostile.push_back(startHostile(root.path() + "/hostile" + std::to_string(i) + ".log",
                                       {"debug", "20"}));
    }
    for (auto& h : hostile)
        ASSERT_TRUE(h->waitForLog("debug call 1 returned", kTimeout)) << h->log();
    const auto times = timeOtherClient(manager);
    ASSERT_TRUE(times.finished) << times.summary();
    EXPECT_LT(times.median(), 100ms) << times.summary();
    EXPECT_LT(times.slowest(), 1s) << times.summary();
    RecordProperty("other_client_calls", times.summary());
    EXPECT_TRUE(daemon->waitForLog("debug: dump cut short after 0 of ", kTimeout));
    for (auto& h : hostile) h->kill();

    auto dump = startClient("dump", {"--timeout", "10", "dump"});
    int status = -1;
    ASSERT_TRUE(dump->waitExit(kTimeout, &status));
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << dump->log();
    EXPECT_NE(dump->log().find("thermal emergency: no\n"), std::string::npos) << dump->log();
}

// A client passes another client's callback as its own: the daemon refuses the message and drops
// the connection, starts nothing, and the owner of the callback hears nothing of it.
TEST_F(NimboManagerdTest, ForgedCallbackIsRefusedAndItsOwnerHearsNothing) {
    startServing();
    auto victim = startClient("victim", {"start", "5"});
    ASSERT_TRUE(victim->waitForLog("service 5: started", kTimeout)) << victim->log();
    const std::string endpoint = hidl_testing::endpointOfPid(victim->pid());
    ASSERT_FALSE(endpoint.empty());
    auto hostile = startHostile(root.path() + "/hostile.log", {"forged-call", "1", "7", endpoint});
    ASSERT_TRUE(hostile->waitForLog("returned ", kTimeout)) << hostile->log();
    EXPECT_EQ(hostile->log().find("returned 0 "), std::string::npos) << hostile->log();
    const std::string refusal = "dropping a connection from pid " + std::to_string(hostile->pid()) +
                                ": it passed another process's object as its own";
    EXPECT_TRUE(daemon->waitForLog(refusal, kTimeout)) << daemon->log();
    // Status messages are handled in order: once this start is heard, a start of 7 would have
    // been too.
    sp<RecordingCallback> callback = new RecordingCallback();
    ASSERT_EQ(manager->startService(6, callback).withDefault(ManagerResult::UNKNOWN_ERROR),
              ManagerResult::OK);
    ASSERT_TRUE(callback->waitForEvents(1));
    EXPECT_EQ(manager->stopService(7).withDefault(ManagerResult::UNKNOWN_ERROR),
              ManagerResult::SERVICE_NOT_STARTED);
    const std::string heard = victim->log();
    EXPECT_EQ(heard.find("started"), heard.rfind("started")) << heard;
    EXPECT_EQ(ctlOutput({"services"}).find("service 7: running"), std::string::npos)
            << ctlOutput({"services"});
}

// Clients park 8 descriptors in each of many half-sent messages (1920 in all), trickling a byte a
// second so none stalls, against a daemon limited to 1024 descriptors: the daemon keeps within its
// budget for them, so a chip crash is recovered and a new client served within 2 s, and it does
// not spin.
TEST_F(NimboManagerdTest, DescriptorsParkedInHalfMessagesLeaveTheDaemonItsOwn) {
    startSimulator();
    daemon = std::make_unique<ChildProcess>(
            std::vector<std::string>{"/usr/bin/prlimit", "--nofile=1024:1024",
                                     BIN_DIR "/nimbomanagerd"},
            root.path() + "/daemon.log");
    ASSERT_TRUE(WaitFor([&] { return (manager = IManagerService::tryGetService()) != nullptr; },
                        kTimeout))
            << daemon->log();
    const auto start = std::chrono::steady_clock::now();
    const uint64_t cpuBefore = hidl_testing::cpuNanoseconds(daemon->pid());
    std::vector<std::unique_ptr<ChildProcess>> hostile;
    for (int i = 0; i < 4; ++i) {
        hostile.push_back(startHostile(root.path() + "/hostile" + std::to_string(i) + ".log",
                                       {"park-fds", "60", "8"}));
    }
    // By their second round, a second after the first, the daemon has had all of it.
    for (auto& h : hostile) ASSERT_TRUE(h->waitForLog("round 2:", kTimeout)) << h->log();
    const size_t held = hidl_testing::openDescriptors(daemon->pid());
    EXPECT_LT(held, 800u);
    RecordProperty("daemon_descriptors", std::to_string(held));

    ASSERT_EQ(ctl({"event", "1"}), 0);
    EXPECT_TRUE(daemon->waitForLog("operator(): Nimbo up", kTimeout)) << daemon->log();
    const auto served = std::chrono::steady_clock::now();
    auto client = startClient("client", {"start", "5"});
    EXPECT_TRUE(client->waitForLog("service 5: started", 2s)) << client->log();
    RecordProperty("new_client_ms",
                   std::to_string(std::chrono::duration_cast<std::chrono::milliseconds>(
                                          std::chrono::steady_clock::now() - served)
                                          .count()));
    EXPECT_EQ(daemon->log().find("Too many open files"), std::string::npos) << daemon->log();
    // A thread spinning on a listener it cannot accept from would take a whole CPU.
    const double wall =
            std::chrono::duration<double, std::nano>(std::chrono::steady_clock::now() - start)
                    .count();
    const double cpu = hidl_testing::cpuNanoseconds(daemon->pid()) - cpuBefore;
    EXPECT_LT(cpu / wall, 0.5);
    RecordProperty("daemon_cpu_share", std::to_string(cpu / wall));
    EXPECT_TRUE(daemon->waitForLog("of the descriptors and bytes of messages not yet served, ",
                                   kTimeout));
}

// A client asks for the dump again and again into one terminal whose other side nobody reads:
// each call returns, and other clients are served meanwhile.
TEST_F(NimboManagerdTest, DumpsIntoATerminalNobodyReadsHoldNobody) {
    startServing();
    auto hostile = startHostile(root.path() + "/hostile.log", {"debug", "20", "pty"});
    ASSERT_TRUE(hostile->waitForLog("debug call 1 returned", kTimeout)) << hostile->log();
    const auto times = timeOtherClient(manager);
    ASSERT_TRUE(times.finished) << times.summary();
    EXPECT_LT(times.median(), 100ms) << times.summary();
    RecordProperty("other_client_calls", times.summary());
    // The terminal filled up: the dumps it took no more of were cut short (after their deadline,
    // or at once while the writer held all the dumps it holds).
    EXPECT_TRUE(daemon->waitForLog("debug: dump cut short after ", kTimeout)) << daemon->log();
    EXPECT_TRUE(alive(*hostile));
}

// 10,000 dumps into pipes whose readers have gone: each is cut short, and the daemon's log gets
// the first and a summary every few seconds, not a line each.
TEST_F(NimboManagerdTest, FloodOfCutShortDumpsLogsABoundedNumberOfLines) {
    startServing();
    const auto start = std::chrono::steady_clock::now();
    auto hostile =
            startHostile(root.path() + "/hostile.log", {"debug", "120", "closed-pipe", "10000"});
    int status = -1;
    ASSERT_TRUE(hostile->waitExit(120s, &status)) << hostile->log();
    EXPECT_NE(hostile->log().find("10000 debug calls"), std::string::npos) << hostile->log();
    const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(
                                 std::chrono::steady_clock::now() - start)
                                 .count();
    const std::string log = daemon->log();
    size_t lines = 0;
    for (size_t at = log.find("cut short"); at != std::string::npos;
         at = log.find("cut short", at + 1)) {
        lines++;
    }
    EXPECT_GE(lines, 1u);
    EXPECT_LE(lines, static_cast<size_t>(2 + seconds / 5)) << log.substr(0, 4000);
    RecordProperty("cut_short_lines", std::to_string(lines));
    RecordProperty("flood_seconds", std::to_string(seconds));
    EXPECT_TRUE(manager->ping().isOk());
}

// A daemon killed under a running service: its waiting client hears of it and leaves, and the
// next daemon starts from a cold chip, so a new client's start of the same service succeeds.
TEST_F(NimboManagerdTest, RestartedDaemonColdStartsTheChipItFindsOn) {
    startServing();
    auto first = startClient("first", {"start", "5"});
    ASSERT_TRUE(first->waitForLog("service 5: started", kTimeout)) << first->log();
    daemon->kill(SIGKILL);
    ASSERT_TRUE(daemon->waitExit(kTimeout));
    int status = -1;
    ASSERT_TRUE(first->waitExit(kTimeout, &status)) << first->log();
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 3);
    EXPECT_NE(first->log().find("nimboctl: the manager died"), std::string::npos) << first->log();
    ASSERT_NE(ctlOutput({"status"}).find("state: active"), std::string::npos);

    startDaemon();
    ASSERT_TRUE(WaitFor(
            [&] {
                manager = IManagerService::tryGetService();
                return manager != nullptr && manager->ping().isOk();
            },
            kTimeout))
            << daemon->log();
    EXPECT_TRUE(daemon->waitForLog("initialize: Nimbo is already on; powering it off", kTimeout));
    auto second = startClient("second", {"start", "5"});
    ASSERT_TRUE(second->waitForLog("service 5: started", kTimeout)) << second->log();
    EXPECT_EQ(second->log().find("error"), std::string::npos) << second->log();
}

// A chip turned off under running services: the watchdog notices, every client is told, and the
// restarted chip serves again.
TEST_F(NimboManagerdTest, ChipTurnedOffIsNoticedReportedToEveryClientAndServesAgain) {
    startServing();
    auto five = startClient("five", {"start", "5"});
    auto seven = startClient("seven", {"start", "7"});
    ASSERT_TRUE(five->waitForLog("service 5: started", kTimeout)) << five->log();
    ASSERT_TRUE(seven->waitForLog("service 7: started", kTimeout)) << seven->log();
    const auto off = std::chrono::steady_clock::now();
    ASSERT_EQ(ctl({"state", "off"}), 0);
    ASSERT_TRUE(five->waitForLog("service 5: error 12 (NIMBO_FATAL)", kTimeout)) << five->log();
    ASSERT_TRUE(seven->waitForLog("service 7: error 12 (NIMBO_FATAL)", kTimeout)) << seven->log();
    // The watchdog's period is 2.5 s; the restart that tells the clients follows at once.
    EXPECT_LT(std::chrono::steady_clock::now() - off, 5s);
    ASSERT_TRUE(daemon->waitForLog("operator(): Nimbo up", kTimeout)) << daemon->log();
    ASSERT_TRUE(WaitFor([&] { return chipSuspended(); }, kTimeout)) << ctlOutput({"status"});

    auto again = startClient("again", {"start", "5"});
    ASSERT_TRUE(again->waitForLog("service 5: started", kTimeout)) << again->log();
}

// A chip that is gone: every restart fails, and the daemon waits longer and longer between them
// instead of spinning.
TEST_F(NimboManagerdTest, AbsentChipGivesABoundedNumberOfRestarts) {
    startServing();
    ASSERT_EQ(ctl({"present", "off"}), 0);
    auto client = startClient("client", {"--timeout", "10", "start", "5"});
    int status = -1;
    ASSERT_TRUE(client->waitExit(kTimeout, &status)) << client->log();
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 1) << client->log();
    const std::string restart = "operator(): About to shutdown nimbo";
    ASSERT_TRUE(daemon->waitForLog(restart, kTimeout)) << daemon->log();
    auto restarts = [&] {
        const std::string log = daemon->log();
        int n = 0;
        for (size_t at = 0; (at = log.find(restart, at)) != std::string::npos; ++at) ++n;
        return n;
    };
    // Pauses of 0.1, 0.2, 0.4 ... up to 5 s between failed restarts: about eight in 10 s.
    EXPECT_FALSE(WaitFor([&] { return restarts() > 12; }, 10s)) << restarts() << " restarts";
    EXPECT_GE(restarts(), 3);
    EXPECT_TRUE(alive(*daemon));
    EXPECT_TRUE(manager->ping().isOk());
}

// A chip that stops answering under a running service: its client is told, no call of another
// client waits for it for long, and once it answers again it is restarted and serves.
TEST_F(NimboManagerdTest, HungChipIsReportedAndRestartedOnceItAnswersAgain) {
    startServing();
    auto client = startClient("client", {"start", "5"});
    ASSERT_TRUE(client->waitForLog("service 5: started", kTimeout)) << client->log();
    sim->kill(SIGSTOP);
    ASSERT_TRUE(client->waitForLog("service 5: error 12 (NIMBO_FATAL)", kTimeout))
            << client->log() << daemon->log();
    // The daemon is not held by the chip: a call that needs the manager lock is answered.
    EXPECT_EQ(manager->stopService(6).withDefault(ManagerResult::UNKNOWN_ERROR),
              ManagerResult::SERVICE_NOT_STARTED);
    sim->kill(SIGCONT);
    ASSERT_TRUE(WaitFor([&] { return chipSuspended(); }, kTimeout))
            << daemon->log() << "--- simulator:\n"
            << sim->log();
    auto again = startClient("again", {"start", "5"});
    ASSERT_TRUE(again->waitForLog("service 5: started", kTimeout)) << again->log() << daemon->log();
}
