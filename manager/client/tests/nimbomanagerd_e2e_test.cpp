// nimbomanagerd as a process, with nimbo_sim and nimboctl, in a fresh device root.

#include <gtest/gtest.h>
#include <hidl_testing/ChildProcess.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <testing/TempDeviceRoot.h>
#include <testing/WaitFor.h>
#include <vendor/vantor_vellumix/1.0/IManagerService.h>

#include <memory>
#include <string>
#include <vector>

using hidl_testing::ChildProcess;
using testing_support::WaitFor;
using vendor::vantor_vellumix::V1_0::IManagerService;

namespace {

constexpr std::chrono::seconds kTimeout(15);

class NimboManagerdTest : public ::testing::Test {
  protected:
    // Starts nimbo_sim and waits until it answers control commands.
    void startSimulator(const std::vector<std::string>& options = {}) {
        std::vector<std::string> args{BIN_DIR "/nimbo_sim", "--transition-ms", "0"};
        args.insert(args.end(), options.begin(), options.end());
        sim = std::make_unique<ChildProcess>(args, root.path() + "/sim.log");
        ASSERT_TRUE(WaitFor([&] { return ctl({"status"}) == 0; }, kTimeout)) << sim->log();
    }
    // Runs "nimbo_sim ctl ..." and returns its exit status.
    int ctl(const std::vector<std::string>& words) {
        std::vector<std::string> args{BIN_DIR "/nimbo_sim", "ctl"};
        args.insert(args.end(), words.begin(), words.end());
        ChildProcess p(args, root.path() + "/ctl.log");
        int status = 0;
        if (!p.waitExit(kTimeout, &status) || !WIFEXITED(status)) return -1;
        return WEXITSTATUS(status);
    }
    std::string ctlOutput(const std::vector<std::string>& words) {
        std::vector<std::string> args{BIN_DIR "/nimbo_sim", "ctl"};
        args.insert(args.end(), words.begin(), words.end());
        ChildProcess p(args, root.path() + "/ctl-out.log");
        p.waitExit(kTimeout);
        return p.log();
    }
    void startDaemon() {
        daemon = std::make_unique<ChildProcess>(std::vector<std::string>{BIN_DIR "/nimbomanagerd"},
                                                root.path() + "/daemon.log");
    }
    bool alive(const ChildProcess& p) { return kill(p.pid(), 0) == 0 && !exited(p); }
    static bool exited(const ChildProcess& p) {
        int status;
        return waitpid(p.pid(), &status, WNOHANG) == p.pid();
    }

    testing_support::TempDeviceRoot root;
    std::unique_ptr<ChildProcess> sim;
    std::unique_ptr<ChildProcess> daemon;
};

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

}  // namespace
