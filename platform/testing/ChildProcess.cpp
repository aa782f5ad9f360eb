#include "testing/ChildProcess.h"

#include <android-base/file.h>
#include <android-base/macros.h>
#include <android-base/unique_fd.h>
#include <errno.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <string.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include "testing/WaitFor.h"

namespace testing_support {

namespace {

std::string ReadFile(const std::string& path) {
    std::string text;
    android::base::ReadFileToString(path, &text);
    return text;
}

android::base::unique_fd OpenOutput(const std::string& path) {
    android::base::unique_fd fd(open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644));
    if (fd.get() < 0) ADD_FAILURE() << "cannot create " << path << ": " << strerror(errno);
    return fd;
}

}  // namespace

ChildProcess::ChildProcess(const std::vector<std::string>& args, const std::string& outputPath,
                           Streams streams, Group group)
    : mOutPath(streams == Streams::kApart ? outputPath + ".out" : outputPath),
      mErrPath(streams == Streams::kApart ? outputPath + ".err" : outputPath) {
    // All the child needs is made before the fork: a child of a process with threads may only
    // make async-signal-safe calls until it executes the program.
    std::vector<char*> argv;
    for (const std::string& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
    argv.push_back(nullptr);
    android::base::unique_fd out = OpenOutput(mOutPath);
    android::base::unique_fd err =
            streams == Streams::kApart ? OpenOutput(mErrPath) : android::base::unique_fd();
    // The child writes the errno of a failed exec here; a successful one closes it unwritten.
    android::base::unique_fd execError, execErrorWriter;
    if (out.get() < 0 || (streams == Streams::kApart && err.get() < 0) ||
        !android::base::Pipe(&execError, &execErrorWriter, O_CLOEXEC)) {
        return;
    }
    const int errFd = streams == Streams::kApart ? err.get() : out.get();
    const bool ownGroup = group == Group::kOwn;
    const pid_t parent = getpid();
    mPid = fork();
    if (mPid == 0) {
        if (ownGroup) setpgid(0, 0);
        prctl(PR_SET_PDEATHSIG, SIGKILL);
        if (getppid() != parent) _exit(127);  // the test died before the line above
        dup2(out.get(), STDOUT_FILENO);
        dup2(errFd, STDERR_FILENO);
        execv(argv[0], argv.data());
        const int error = errno;
        ssize_t written = write(execErrorWriter.get(), &error, sizeof(error));
        (void)written;
        _exit(127);
    }
    if (mPid < 0) {
        ADD_FAILURE() << "cannot fork for " << args[0] << ": " << strerror(errno);
        return;
    }
    if (ownGroup) setpgid(mPid, mPid);  // whichever of the two runs first
    execErrorWriter.reset();
    int error = 0;
    if (TEMP_FAILURE_RETRY(read(execError.get(), &error, sizeof(error))) ==
        static_cast<ssize_t>(sizeof(error))) {
        ADD_FAILURE() << "cannot start " << args[0] << ": " << strerror(error);
        mReaped = waitpid(mPid, &mStatus, 0) == mPid;
    }
}

ChildProcess::~ChildProcess() {
    if (mPid > 0 && !mReaped) {
        ::kill(mPid, SIGKILL);
        waitpid(mPid, &mStatus, 0);
    }
}

void ChildProcess::kill(int signal) {
    if (mPid > 0 && !mReaped) ::kill(mPid, signal);
}

bool ChildProcess::waitExit(std::chrono::milliseconds timeout, int* status) {
    const bool ended = WaitFor([this] { return reap(); }, timeout);
    if (ended && status != nullptr) *status = mStatus;
    return ended;
}

int ChildProcess::exitStatus() const {
    return mReaped && WIFEXITED(mStatus) ? WEXITSTATUS(mStatus) : -1;
}

std::string ChildProcess::output() const {
    return ReadFile(mOutPath);
}

std::string ChildProcess::errorOutput() const {
    return ReadFile(mErrPath);
}

std::string ChildProcess::log() const {
    return mErrPath == mOutPath ? ReadFile(mOutPath) : ReadFile(mOutPath) + ReadFile(mErrPath);
}

bool ChildProcess::waitForLog(const std::string& text, std::chrono::milliseconds timeout) const {
    return WaitFor([&] { return log().find(text) != std::string::npos; }, timeout);
}

bool ChildProcess::reap() {
    if (!mReaped && mPid > 0) mReaped = waitpid(mPid, &mStatus, WNOHANG) == mPid;
    return mReaped;
}

}  // namespace testing_support
