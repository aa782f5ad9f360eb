/*
 * A program started for an end-to-end test: its output goes to a log file, and it is killed and
 * reaped when the object goes, so a failing test leaves nothing running.
 *
 * Each program runs in a process group of its own. In the test runner's group, a child stopped
 * with SIGSTOP would get SIGHUP and SIGCONT from the kernel when that group becomes orphaned (the
 * shell that started the suite in the background exits): it would run again, and a simulator
 * would take the SIGHUP for a stop. The program is killed when the test process dies, as the
 * terminal's signals no longer reach it.
 */
#pragma once

#include <android-base/file.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <testing/WaitFor.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <vector>

namespace hidl_testing {

class ChildProcess {
  public:
    ChildProcess(const std::vector<std::string>& args, const std::string& logPath)
        : mLogPath(logPath) {
        std::vector<char*> argv;
        for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        int log = open(logPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        const pid_t parent = getpid();
        mPid = fork();
        if (mPid == 0) {
            setpgid(0, 0);
            prctl(PR_SET_PDEATHSIG, SIGKILL);
            if (getppid() != parent) _exit(127);  // the test died before the line above
            dup2(log, STDOUT_FILENO);
            dup2(log, STDERR_FILENO);
            execv(argv[0], argv.data());
            _exit(127);
        }
        if (mPid > 0) setpgid(mPid, mPid);  // whichever of the two runs first
        close(log);
    }
    ~ChildProcess() {
        if (!mReaped && mPid > 0) {
            ::kill(mPid, SIGKILL);
            waitpid(mPid, nullptr, 0);
        }
    }
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    pid_t pid() const { return mPid; }
    void kill(int signal = SIGKILL) {
        if (!mReaped) ::kill(mPid, signal);
    }
    // Waits for the process to end; false if it is still running after |timeout|.
    bool waitExit(std::chrono::milliseconds timeout, int* status = nullptr) {
        if (!mReaped) {
            mReaped = testing_support::WaitFor(
                    [&] { return waitpid(mPid, &mStatus, WNOHANG) == mPid; }, timeout);
        }
        if (mReaped && status != nullptr) *status = mStatus;
        return mReaped;
    }
    std::string log() const {
        std::string text;
        android::base::ReadFileToString(mLogPath, &text);
        return text;
    }
    bool waitForLog(const std::string& text,
                    std::chrono::milliseconds timeout = std::chrono::seconds(10)) const {
        return testing_support::WaitFor([&] { return log().find(text) != std::string::npos; },
                                        timeout);
    }

  private:
    std::string mLogPath;
    pid_t mPid = -1;
    bool mReaped = false;
    int mStatus = 0;
};

}  // namespace hidl_testing
