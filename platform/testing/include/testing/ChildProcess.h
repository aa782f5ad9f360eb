// A program started by an end-to-end test, its standard output and error in separate files.
// Killed and reaped when the object goes, so a failing test leaves nothing running.
#pragma once

#include <android-base/file.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <string.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <vector>

#include "testing/WaitFor.h"

extern char** environ;

namespace testing_support {

class ChildProcess {
  public:
    ChildProcess(std::vector<std::string> args, const std::string& outputBase)
        : mOutPath(outputBase + ".out"), mErrPath(outputBase + ".err") {
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, mOutPath.c_str(),
                                         O_WRONLY | O_CREAT | O_TRUNC, 0644);
        posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, mErrPath.c_str(),
                                         O_WRONLY | O_CREAT | O_TRUNC, 0644);
        std::vector<char*> argv;
        for (std::string& arg : args) argv.push_back(arg.data());
        argv.push_back(nullptr);
        int error = posix_spawn(&mPid, argv[0], &actions, nullptr, argv.data(), environ);
        posix_spawn_file_actions_destroy(&actions);
        if (error != 0) {
            ADD_FAILURE() << "cannot start " << args[0] << ": " << strerror(error);
            mPid = -1;
        }
    }
    ~ChildProcess() {
        if (mPid > 0 && !mReaped) {
            ::kill(mPid, SIGKILL);
            waitpid(mPid, &mStatus, 0);
        }
    }
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    pid_t pid() const { return mPid; }
    void kill(int signal) {
        if (mPid > 0 && !mReaped) ::kill(mPid, signal);
    }
    bool running() { return mPid > 0 && !reap(); }
    // Waits for the process to end; false if it still runs after |timeout|.
    bool waitExit(std::chrono::milliseconds timeout = std::chrono::seconds(20)) {
        return WaitFor([this] { return reap(); }, timeout);
    }
    // The exit status as the shell sees it, or -1 when it did not exit normally.
    int exitStatus() const { return mReaped && WIFEXITED(mStatus) ? WEXITSTATUS(mStatus) : -1; }
    std::string output() const { return read(mOutPath); }
    std::string errorOutput() const { return read(mErrPath); }

  private:
    bool reap() {
        if (!mReaped && mPid > 0) mReaped = waitpid(mPid, &mStatus, WNOHANG) == mPid;
        return mReaped;
    }
    static std::string read(const std::string& path) {
        std::string text;
        android::base::ReadFileToString(path, &text);
        return text;
    }

    std::string mOutPath;
    std::string mErrPath;
    pid_t mPid = -1;
    bool mReaped = false;
    int mStatus = 0;
};

}  // namespace testing_support
