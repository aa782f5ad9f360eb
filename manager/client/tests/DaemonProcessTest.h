/*
 * The daemon as a process, with nimbo_sim and nimboctl, in a fresh device root: what the tests of
 * nimbomanagerd as a program share.
 */
#pragma once

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <testing/ChildProcess.h>
#include <testing/TempDeviceRoot.h>
#include <testing/WaitFor.h>
#include <vendor/vantor_vellumix/1.0/IManagerService.h>

#include <chrono>
#include <memory>
#include <string>
#include <vector>

namespace manager_testing {

using testing_support::ChildProcess;
using testing_support::WaitFor;
using vendor::vantor_vellumix::V1_0::IManagerService;

constexpr std::chrono::seconds kTimeout(15);

// How many times |what| stands in |text| (a log), without overlaps.
inline size_t Occurrences(const std::string& text, const std::string& what) {
    size_t n = 0;
    for (size_t at = 0; (at = text.find(what, at)) != std::string::npos; at += what.size()) ++n;
    return n;
}

class DaemonProcessTest : public ::testing::Test {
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
    // Waits until the daemon has registered, and takes its service.
    void waitForRegistration() {
        manager = nullptr;
        ASSERT_TRUE(WaitFor([&] { return (manager = IManagerService::tryGetService()) != nullptr; },
                            kTimeout))
                << daemon->log();
    }
    // Starts the simulator and the daemon and waits for the registration.
    void startServing() {
        startSimulator();
        startDaemon();
        waitForRegistration();
    }
    std::unique_ptr<ChildProcess> startClient(const std::string& name,
                                              const std::vector<std::string>& words) {
        std::vector<std::string> args{BIN_DIR "/nimboctl"};
        args.insert(args.end(), words.begin(), words.end());
        return std::make_unique<ChildProcess>(args, root.path() + "/" + name + ".log");
    }
    bool chipSuspended() {
        return ctlOutput({"status"}).find("state: suspend") != std::string::npos;
    }
    bool alive(const ChildProcess& p) { return kill(p.pid(), 0) == 0 && !exited(p); }
    static bool exited(const ChildProcess& p) {
        int status;
        return waitpid(p.pid(), &status, WNOHANG) == p.pid();
    }

    testing_support::TempDeviceRoot root;
    std::unique_ptr<ChildProcess> sim;
    std::unique_ptr<ChildProcess> daemon;
    android::sp<IManagerService> manager;
};

}  // namespace manager_testing
