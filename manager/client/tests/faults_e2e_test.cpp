// The fault history of nimbomanagerd as a process, with nimbo_sim and nimboctl, in a fresh
// device root: a record per fatal report, of the right source, kept across a kill -9 of the
// daemon, and a restart unharmed by a folder it cannot write.

#include <android-base/file.h>
#include <android-base/strings.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <testing/ChildProcess.h>
#include <testing/TempDeviceRoot.h>
#include <testing/WaitFor.h>
#include <unistd.h>
#include <vendor/vantor_vellumix/1.0/IManagerService.h>

#include <memory>
#include <string>
#include <vector>

#include "DaemonProcessTest.h"
#include "ManagerTestSupport.h"

using android::sp;
using android::NimboManager::ManagerResult;
using android::NimboManager::RecordingCallback;
using testing_support::ChildProcess;
using testing_support::WaitFor;
using vendor::vantor_vellumix::V1_0::IManagerService;

namespace {

using manager_testing::kTimeout;
using manager_testing::Occurrences;
constexpr char kFolder[] = "/data/vendor/nimbo/faults";

class FaultHistoryE2eTest : public manager_testing::DaemonProcessTest {
  protected:
    void TearDown() override {
        daemon.reset();
        sim.reset();
        if (mounted) umount2(root.resolve(kFolder).c_str(), MNT_DETACH);
    }
    // What "nimboctl dump OPTIONS..." prints.
    std::string dump(const std::vector<std::string>& options = {}) {
        std::vector<std::string> args{BIN_DIR "/nimboctl", "dump"};
        args.insert(args.end(), options.begin(), options.end());
        ChildProcess p(args, root.path() + "/dump.log");
        p.waitExit(kTimeout);
        return p.log();
    }
    // Waits until fault |id|'s restart has ended; returns the record whole.
    std::string waitForRecord(int id) {
        const std::string line = "fault " + std::to_string(id) + ": ";
        std::string list;
        EXPECT_TRUE(WaitFor(
                [&] {
                    list = dump({"--faults"});
                    const size_t at = list.find(line);
                    return at != std::string::npos &&
                           list.find("; restart succeeded in ", at) != std::string::npos;
                },
                kTimeout))
                << list << daemon->log();
        return dump({"--fault", std::to_string(id)});
    }
    // A client in another process with service |service| started.
    std::unique_ptr<ChildProcess> startClient(int service) {
        const std::string empty = root.path() + "/empty";
        EXPECT_TRUE(android::base::WriteStringToFile("", empty));
        auto client = std::make_unique<ChildProcess>(
                std::vector<std::string>{"/bin/sh", "-c", "exec \"$0\" start \"$1\" <\"$2\"",
                                         BIN_DIR "/nimboctl", std::to_string(service), empty},
                root.path() + "/client" + std::to_string(service) + ".log");
        EXPECT_TRUE(
                client->waitForLog("service " + std::to_string(service) + ": started", kTimeout))
                << client->log();
        return client;
    }

    bool mounted = false;
};

TEST_F(FaultHistoryE2eTest, ACrashLeavesARecordThatOutlivesTheDaemon) {
    startServing();
    auto client = startClient(5);
    ASSERT_EQ(ctl({"log-emit", "0", "6", "cam_fw", "last", "words", "before", "the", "crash"}), 0);
    ASSERT_TRUE(daemon->waitForLog("): last words before the crash", kTimeout)) << daemon->log();
    ASSERT_EQ(ctl({"crash"}), 0);

    const std::string record = waitForRecord(1);
    EXPECT_NE(record.find("  source: error-event (1)\n"), std::string::npos) << record;
    EXPECT_NE(record.find("  reason: error event reported by kernel\n"), std::string::npos);
    EXPECT_NE(record.find("  chip state believed: RESUME\n"), std::string::npos) << record;
    EXPECT_NE(record.find("  clock mode: 4\n"), std::string::npos) << record;
    EXPECT_NE(record.find("    service 5 client pid " + std::to_string(client->pid()) +
                          " requests RESUME\n"),
              std::string::npos)
            << record;
    EXPECT_NE(record.find("    kpx_cpu: "), std::string::npos) << record;
    EXPECT_NE(record.find("    E cam_fw: NIMBO ("), std::string::npos) << record;
    EXPECT_NE(record.find("): last words before the crash\n"), std::string::npos) << record;
    EXPECT_NE(dump().find("last fault: fault 1: "), std::string::npos);

    // On disk, readable by the daemon's group and nobody else.
    const std::string file = root.resolve(kFolder) + "/fault-00000001";
    struct stat st;
    ASSERT_EQ(stat(file.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0640u);

    // A kill -9 loses nothing that was written; a damaged file beside it is skipped, once.
    daemon->kill(SIGKILL);
    ASSERT_TRUE(daemon->waitExit(kTimeout));
    ASSERT_TRUE(android::base::WriteStringToFile("nimbo-fault 1\nid 99\n",
                                                 root.resolve(kFolder) + "/fault-00000099"));
    startDaemon();
    waitForRegistration();
    ASSERT_TRUE(daemon->waitForLog("fault history: skipped fault-00000099: cut short", kTimeout))
            << daemon->log();
    EXPECT_EQ(Occurrences(daemon->log(), "fault history: skipped"), 1u) << daemon->log();
    EXPECT_EQ(dump({"--fault", "1"}), record);
    // The next fault goes on from the last one kept.
    ASSERT_EQ(ctl({"crash"}), 0);
    EXPECT_NE(waitForRecord(2).find("  source: error-event (1)\n"), std::string::npos);
}

TEST_F(FaultHistoryE2eTest, AWatchdogTimeoutIsRecordedAsSuch) {
    startServing();
    auto client = startClient(6);
    ASSERT_EQ(ctl({"heartbeat-silent", "on"}), 0);
    ASSERT_TRUE(daemon->waitForLog("Reason: watchdog timeout.", kTimeout)) << daemon->log();
    ASSERT_EQ(ctl({"heartbeat-silent", "off"}), 0);
    const std::string record = waitForRecord(1);
    EXPECT_NE(record.find("  source: watchdog\n"), std::string::npos) << record;
    EXPECT_NE(record.find("    service 6 client pid " + std::to_string(client->pid())),
              std::string::npos)
            << record;
}

TEST_F(FaultHistoryE2eTest, AFailedTransitionNamesTheTransition) {
    startServing();
    sp<RecordingCallback> callback = new RecordingCallback();
    ASSERT_EQ(manager->startService(7, callback).withDefault(ManagerResult::UNKNOWN_ERROR),
              ManagerResult::OK);
    ASSERT_TRUE(callback->waitForEvents(1));
    ASSERT_EQ(ctl({"fail", "set-state", "EIO", "1"}), 0);
    // The chip's suspend fails: the restart that follows finds the service asking for SUSPEND.
    manager->suspend(7).isOk();
    const std::string record = waitForRecord(1);
    EXPECT_NE(record.find("  source: failed-transition (suspend)\n"), std::string::npos) << record;
    EXPECT_NE(record.find("    service 7 client pid " + std::to_string(getpid()) +
                          " requests SUSPEND\n"),
              std::string::npos)
            << record;
}

TEST_F(FaultHistoryE2eTest, AThermalClockChangeThatFailsIsRecordedWithTheReadings) {
    startServing();
    auto client = startClient(5);
    // The zone rises to Medium; the chip refuses the clock change the policy asks for.
    ASSERT_EQ(ctl({"clock-fault", "error", "13", "1"}), 0);
    ASSERT_EQ(ctl({"thermal", "set", "kpx_cpu", "70000"}), 0);
    ASSERT_TRUE(daemon->waitForLog("Reason: failed to setClockMode.", kTimeout)) << daemon->log();
    const std::string record = waitForRecord(1);
    EXPECT_NE(record.find("  source: thermal-clock-change\n"), std::string::npos) << record;
    EXPECT_NE(record.find("    kpx_cpu: 70000\n"), std::string::npos) << record;
}

// A folder the daemon cannot write (a file in its place), or a full one: the restart goes on as
// ever, the record stays in memory, and the failure is logged once, however many faults follow.
TEST_F(FaultHistoryE2eTest, AFolderItCannotWriteLeavesTheRestartAloneAndIsLoggedOnce) {
    struct Case {
        const char* name;
        bool full;
    };
    for (const Case& c : {Case{"a file in the folder's place", false}, Case{"a full disk", true}}) {
        SCOPED_TRACE(c.name);
        TearDown();
        const std::string folder = root.resolve(kFolder);
        std::string ignored;
        android::base::RemoveFileIfExists(folder, &ignored);
        if (c.full) {
            root.makeDirs(kFolder);
            if (mount("tmpfs", folder.c_str(), "tmpfs", 0, "size=4k,mode=0770") != 0) {
                GTEST_SKIP() << "cannot mount a small file system here: " << strerror(errno);
            }
            mounted = true;
            // Fill it.
            android::base::WriteStringToFile(std::string(64 * 1024, 'x'), folder + "/filler");
        } else {
            root.writeFile(kFolder, "not a folder");
        }
        startServing();
        auto client = startClient(5);
        for (int id = 1; id <= 2; ++id) {
            ASSERT_EQ(ctl({"crash"}), 0);
            const std::string record = waitForRecord(id);
            // The restart of a chip with no transition time takes milliseconds; a restart that
            // waited on the disk would not.
            const size_t at = record.find("  restart: succeeded in ");
            ASSERT_NE(at, std::string::npos) << record;
            EXPECT_LT(std::stoi(record.substr(at + 24)), 1000) << record;
        }
        // Served as ever.
        sp<RecordingCallback> callback = new RecordingCallback();
        ASSERT_EQ(manager->startService(6, callback).withDefault(ManagerResult::UNKNOWN_ERROR),
                  ManagerResult::OK);
        EXPECT_TRUE(callback->waitForEvents(1));
        EXPECT_EQ(Occurrences(daemon->log(), "fault history: cannot write"), 1u) << daemon->log();
        client.reset();
    }
}

}  // namespace
