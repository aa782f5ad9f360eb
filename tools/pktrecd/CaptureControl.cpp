#define LOG_TAG "PKTRECD"

#include "CaptureControl.h"

#include <android-base/file.h>
#include <android-base/unique_fd.h>
#include <cutils/properties.h>
#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <log/log.h>
#include <signal.h>
#include <stdlib.h>
#include <string.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <memory>
#include <vector>

#include "platform/DevicePath.h"

using android::base::unique_fd;
using platform::DevicePath;

namespace pktrecd {
namespace {

constexpr mode_t kLockFileMode = 0700;
constexpr mode_t kPidFileMode = 0644;
// What a stop makes of the capture files: readable by everyone, writable by the owner only.
constexpr mode_t kReadableCaptureMode = 0644;
// The on-demand capture file as this program creates it (less the umask).
constexpr mode_t kCaptureFileMode = 0644;

// tcpdump's name for its standard output as the capture file.
constexpr char kToStandardOutput[] = "-";

// The signals a terminal sends to the starter's process group, which the capture leaves.
constexpr int kTerminalSignals[] = {SIGINT, SIGQUIT, SIGHUP};

// Digits enough for any pid, plus room to notice a longer number.
constexpr size_t kPidFileReadLimit = 32;

struct DirCloser {
    void operator()(DIR* dir) const { closedir(dir); }
};
using DirPtr = std::unique_ptr<DIR, DirCloser>;

std::string captureFileIn(const std::string& outputDir) {
    return DevicePath(outputDir + "/" + kCaptureFileName);
}

std::string outputDirProperty() {
    char value[PROPERTY_VALUE_MAX];
    property_get(kOutputDirProperty, value, "");
    return value;
}

// Makes a capture file readable by everyone. A symbolic link is left alone: following it would
// open up whatever file it names, chosen by anyone who can write into the capture directory.
void makeReadable(int dirFd, const char* path) {
    fchmodat(dirFd, path, kReadableCaptureMode, AT_SYMLINK_NOFOLLOW);
}

bool isRegularFile(DIR* dir, const dirent* entry) {
    if (entry->d_type != DT_UNKNOWN) return entry->d_type == DT_REG;
    struct stat st;
    return fstatat(dirfd(dir), entry->d_name, &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(st.st_mode);
}

// The pid and lock files are never opened through a symbolic link, as the capture files' modes
// are never changed through one: a link would let anyone who can write into the directory have
// this program truncate, or take a lock on, a file of their choosing.
unique_fd openPidFileForWriting(const std::string& pidFile) {
    return unique_fd(TEMP_FAILURE_RETRY(open(
            pidFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, kPidFileMode)));
}

// Leaves |pidFile| empty: no capture recorded.
void clearPidFile(const std::string& pidFile) {
    openPidFileForWriting(pidFile);
}

// False, with the message, if the pid file cannot be written: a capture that is not recorded
// could not be stopped, and would keep its slot locked for good.
bool writeOwnPid(const std::string& pidFile) {
    unique_fd fd = openPidFileForWriting(pidFile);
    if (fd == -1) {
        ALOGE("Cannot open file");
        return false;
    }
    return android::base::WriteStringToFd(std::to_string(getpid()), fd);
}

// Opens the capture file, never through a symbolic link, as this process's standard output, for
// tcpdump to write as "-w -". Given the path, tcpdump would open it itself and follow a link that
// anyone who can write the directory planted there, writing the capture over the file it names.
bool openCaptureAsOutput(const std::string& outputFile) {
    unique_fd fd(TEMP_FAILURE_RETRY(open(outputFile.c_str(),
                                         O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW,
                                         kCaptureFileMode)));
    bool handedOver = fd != -1 && (fd == STDOUT_FILENO ? fcntl(fd, F_SETFD, 0) == 0
                                                       : dup2(fd, STDOUT_FILENO) == STDOUT_FILENO);
    if (!handedOver) {
        int error = errno;
        ALOGE("Capture file error:%d,%s", error, strerror(error));
        return false;
    }
    if (fd == STDOUT_FILENO) {
        // Standard output was closed, so the file took its place: it stays open across the exec.
        [[maybe_unused]] int kept = fd.release();
    }
    return true;
}

enum class LockHolding { kHolds, kDoesNotHold, kCannotTell };

// Whether process |pid| has a descriptor open on the file |lockFile|. Every capture inherits its
// slot's lock descriptor from its starter, so this tells a capture of the slot from any other
// process whose id may have found its way into the pid file (but for the starters: see
// isStarter). A lock file that is a symbolic link is never opened, so it names no capture.
// kCannotTell when the process exists but its descriptors cannot be read: a tcpdump with file
// capabilities is not dumpable, and hidepid or the phone's policy hide them as well.
LockHolding lockHolding(pid_t pid, const std::string& lockFile) {
    struct stat lockStat;
    if (lstat(lockFile.c_str(), &lockStat) != 0 || !S_ISREG(lockStat.st_mode)) {
        return LockHolding::kDoesNotHold;
    }
    // procfs is the kernel's view of real processes, never part of the device root.
    std::string fdDir = "/proc/" + std::to_string(pid) + "/fd";
    DirPtr dir(opendir(fdDir.c_str()));
    if (dir == nullptr) {
        int error = errno;
        if (error == EACCES || error == EPERM) return LockHolding::kCannotTell;
        // A process hidden from this one's /proc still answers kill().
        if (error == ENOENT && (::kill(pid, 0) == 0 || errno == EPERM)) {
            return LockHolding::kCannotTell;
        }
        return LockHolding::kDoesNotHold;
    }
    while (const dirent* entry = readdir(dir.get())) {
        struct stat st;
        if (entry->d_name[0] != '.' && fstatat(dirfd(dir.get()), entry->d_name, &st, 0) == 0 &&
            st.st_dev == lockStat.st_dev && st.st_ino == lockStat.st_ino) {
            return LockHolding::kHolds;
        }
    }
    return LockHolding::kDoesNotHold;
}

bool holdsLockFile(pid_t pid, const std::string& lockFile) {
    return lockHolding(pid, lockFile) == LockHolding::kHolds;
}

// The parent of process |pid|, or 0 if it cannot be read.
pid_t parentOf(pid_t pid) {
    std::string status;
    if (!android::base::ReadFileToString("/proc/" + std::to_string(pid) + "/status", &status)) {
        return 0;
    }
    size_t at = status.find("\nPPid:");
    return at == std::string::npos ? 0 : static_cast<pid_t>(atoi(status.c_str() + at + 6));
}

// True if process |pid| runs this program.
bool runsThisProgram(pid_t pid) {
    struct stat self, other;
    return stat("/proc/self/exe", &self) == 0 &&
           stat(("/proc/" + std::to_string(pid) + "/exe").c_str(), &other) == 0 &&
           self.st_dev == other.st_dev && self.st_ino == other.st_ino;
}

// True if process |pid| is a starter of the slot of |lockFile|: this program, holding the lock
// file (or waiting for it) without having inherited it. A starter waits on its capture, which ends
// when signalled; signalling the starter instead would leave the capture running with nobody to
// stop it. The capture's own process runs this program too for the moment between its fork and
// its exec, but its parent, the starter, holds the lock file.
bool isStarter(pid_t pid, const std::string& lockFile) {
    if (!runsThisProgram(pid)) return false;
    pid_t parent = parentOf(pid);
    return parent <= 0 || !holdsLockFile(parent, lockFile);
}

// Reads the pid recorded in |pidFile| and returns it if it is a running capture of the slot of
// |lockFile|; otherwise logs why not and returns 0.
pid_t recordedCapture(const std::string& pidFile, const std::string& lockFile) {
    unique_fd fd(TEMP_FAILURE_RETRY(open(pidFile.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW)));
    if (fd == -1) {
        ALOGE("Cannot open file");
        return 0;
    }
    char buffer[kPidFileReadLimit];
    ssize_t length = TEMP_FAILURE_RETRY(read(fd, buffer, kPidFileReadLimit));
    std::string digits;
    for (ssize_t i = 0; i < length && buffer[i] >= '0' && buffer[i] <= '9'; ++i) {
        digits.push_back(buffer[i]);
    }
    // Leading zeros do not make a pid.
    digits.erase(0, digits.find_first_not_of('0'));
    if (digits.empty()) {
        ALOGE("Cannot find tcpdump process");
        return 0;
    }
    long long value = digits.size() <= 10 ? strtoll(digits.c_str(), nullptr, 10) : -1;
    pid_t pid = static_cast<pid_t>(value);
    bool capture = value > 0 && value == pid && pid != getpid();
    if (capture) {
        switch (lockHolding(pid, lockFile)) {
            case LockHolding::kHolds:
                capture = !isStarter(pid, lockFile);
                break;
            case LockHolding::kCannotTell:
                // The check the kernel answers without /proc: a capture leads the process group
                // it made for itself (runCapture), and a process started by a script does not.
                // Weaker than the descriptors: any other group leader passes it too.
                capture = getpgid(pid) == pid;
                break;
            case LockHolding::kDoesNotHold:
                capture = false;
                break;
        }
    }
    if (!capture) {
        ALOGE("Not signalling %s: not a capture of this slot", digits.c_str());
        return 0;
    }
    if (::kill(pid, 0) != 0) {
        int error = errno;
        ALOGE("Cannot signal %s:%d,%s", digits.c_str(), error, strerror(error));
        return 0;
    }
    return pid;
}

// The starter's capture, for the signal handler.
volatile sig_atomic_t gCapture = 0;

void forwardToCapture(int signal) {
    if (gCapture > 0) ::kill(gCapture, signal);
}

// Hands the terminal's signals on to the capture, but for those the starter was started to
// ignore (nohup, a background job of a script), which the capture ignores as well.
void forwardTerminalSignals(pid_t capture) {
    gCapture = capture;
    for (int signal : kTerminalSignals) {
        struct sigaction current = {};
        if (sigaction(signal, nullptr, &current) != 0 || current.sa_handler == SIG_IGN) continue;
        struct sigaction forward = {};
        forward.sa_handler = forwardToCapture;
        sigemptyset(&forward.sa_mask);
        sigaction(signal, &forward, nullptr);
    }
}

// In the child of a start. The always-on capture's files are opened by tcpdump itself, which
// names the rotated ones, in this program's own log directory; the on-demand capture file, in a
// directory that others may write, is opened here.
[[noreturn]] void runCapture(const std::string& pidFile, const std::string& outputFile,
                             bool alwaysOn) {
    // A process group of its own, which a stop can check when it cannot look into the capture's
    // descriptors (recordedCapture). The starter forwards the terminal's signals.
    setpgid(0, 0);
    // The parent's exit handlers and buffers are not the child's to run.
    if (!alwaysOn && !openCaptureAsOutput(outputFile)) _exit(0);
    if (!writeOwnPid(pidFile)) _exit(0);
    const std::string target = alwaysOn ? outputFile : kToStandardOutput;
    if (!captureTcpdump(DevicePath(kTcpdump), target, alwaysOn)) {
        captureTcpdump(DevicePath(kTcpdumpFallback), target, alwaysOn);
    }
    _exit(0);
}

}  // namespace

int runOption(std::string_view option) {
    bool done = true;
    if (option == "-so") {
        startOnDemand();
    } else if (option == "-ko") {
        done = stopOnDemand();
    } else if (option == "-sa") {
        startAlwaysOn();
    } else if (option == "-ka") {
        done = stopAlwaysOn();
    }
    return done ? 0 : 1;
}

void startOnDemand() {
    std::string outputDir = outputDirProperty();
    if (outputDir.empty()) {
        ALOGE("Cannot get output dir");
        return;
    }
    start(DevicePath(kOnDemandPidFile), captureFileIn(outputDir), false);
}

bool stopOnDemand() {
    std::string outputDir = outputDirProperty();
    property_set(kOutputDirProperty, "");
    // With no directory configured there is no capture file to open up.
    if (!outputDir.empty()) makeReadable(AT_FDCWD, captureFileIn(outputDir).c_str());
    return kill(DevicePath(kOnDemandPidFile), DevicePath(kOnDemandLockFile));
}

void startAlwaysOn() {
    start(DevicePath(kAlwaysOnPidFile), DevicePath(kAlwaysOnCaptureFile), true);
}

bool stopAlwaysOn() {
    std::string logDir = DevicePath(kLogDir);
    DirPtr dir(opendir(logDir.c_str()));
    if (dir == nullptr) {
        ALOGE("Failed to open %s", logDir.c_str());
    } else {
        // The capture file and its rotated successors.
        while (const dirent* entry = readdir(dir.get())) {
            if (isRegularFile(dir.get(), entry) && strstr(entry->d_name, "tcpdump") != nullptr) {
                makeReadable(dirfd(dir.get()), entry->d_name);
            }
        }
        dir.reset();
    }
    return kill(DevicePath(kAlwaysOnPidFile), DevicePath(kAlwaysOnLockFile));
}

void start(const std::string& pidFile, const std::string& outputFile, bool alwaysOn) {
    std::string lockFile = DevicePath(alwaysOn ? kAlwaysOnLockFile : kOnDemandLockFile);
    // Not close-on-exec: the capture inherits the locked descriptor, so the slot stays busy for as
    // long as the capture runs, even if its starter goes away first.
    unique_fd lock(TEMP_FAILURE_RETRY(
            open(lockFile.c_str(), O_WRONLY | O_CREAT | O_NOFOLLOW, kLockFileMode)));
    if (lock == -1 || TEMP_FAILURE_RETRY(flock(lock, LOCK_EX)) != 0) {
        int error = errno;
        ALOGE("Lock file error:%d,%s", error, strerror(error));
        return;
    }
    // Blocked across the fork, so that none arrives before the starter can forward it.
    sigset_t terminal, previous;
    sigemptyset(&terminal);
    for (int signal : kTerminalSignals) sigaddset(&terminal, signal);
    sigprocmask(SIG_BLOCK, &terminal, &previous);
    pid_t child = fork();
    if (child == 0) {
        sigprocmask(SIG_SETMASK, &previous, nullptr);
        runCapture(pidFile, outputFile, alwaysOn);
    }
    if (child > 0) forwardTerminalSignals(child);
    sigprocmask(SIG_SETMASK, &previous, nullptr);
    if (child < 0) {
        ALOGE("Cannot create child process");
        return;
    }

    int status;
    TEMP_FAILURE_RETRY(waitpid(child, &status, 0));
    // Its pid is free again: no later signal may reach whoever takes it.
    gCapture = 0;
    // Still under the lock, so no newer capture's pid can be wiped here.
    clearPidFile(pidFile);
}

bool kill(const std::string& pidFile, const std::string& lockFile) {
    // Held until this returns when free: no capture can start and record itself meanwhile.
    unique_fd lock(TEMP_FAILURE_RETRY(open(lockFile.c_str(), O_WRONLY | O_CLOEXEC | O_NOFOLLOW)));
    if (lock != -1 && TEMP_FAILURE_RETRY(flock(lock, LOCK_EX | LOCK_NB)) == 0) {
        clearPidFile(pidFile);
        return true;
    }
    pid_t capture = recordedCapture(pidFile, lockFile);
    // Nothing signalled: the pid file stays as it is, so that a stop that can check the process
    // (or one by a user who may signal it) still finds the capture named there.
    if (capture <= 0) return false;
    // Emptied before the signal: once the capture ends, a starter waiting on the lock begins a
    // new capture at once, and its freshly recorded pid must not be wiped.
    clearPidFile(pidFile);
    ::kill(capture, SIGTERM);
    return true;
}

bool captureTcpdump(const std::string& executable, const std::string& outputFile, bool rotate) {
    std::vector<const char*> args = {executable.c_str(), "-i", "any", "-w", outputFile.c_str()};
    if (rotate) args.insert(args.end(), {"-W", "5", "-C", "10"});
    args.push_back(nullptr);
    execv(executable.c_str(), const_cast<char* const*>(args.data()));
    int error = errno;
    ALOGE("execv error:%d,%s", error, strerror(error));
    return false;
}

}  // namespace pktrecd
