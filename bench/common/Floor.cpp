#include "bench_common/Floor.h"

#include <android-base/file.h>
#include <android-base/strings.h>
#include <signal.h>
#include <stdlib.h>
#include <string.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <string>

namespace bench_common {

namespace {

// Each request starts with its own size and the size of the reply wanted (two uint32).
[[noreturn]] void serve(int fd, uint8_t* buf, size_t capacity) {
    for (;;) {
        uint32_t sizes[2];
        if (!android::base::ReadFully(fd, reinterpret_cast<uint8_t*>(sizes), sizeof(sizes)) ||
            sizes[0] < sizeof(sizes) || sizes[0] > capacity || sizes[1] > capacity ||
            !android::base::ReadFully(fd, buf, sizes[0] - sizeof(sizes)) ||
            !android::base::WriteFully(fd, buf, sizes[1])) {
            _exit(0);
        }
    }
}

}  // namespace

RawEchoPeer::RawEchoPeer(size_t maxSize) : mBuffer(std::max<size_t>(maxSize, 8)) {
    int sv[2];
    if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, sv) != 0) return;
    const pid_t parent = getpid();
    mPid = fork();
    if (mPid == 0) {
        prctl(PR_SET_PDEATHSIG, SIGKILL);
        if (getppid() != parent) _exit(1);
        // Nothing of the parent's stays open here (its connections must end when it closes
        // them): the socket moves to descriptor 3 and everything above is closed.
        if (dup2(sv[1], 3) != 3) _exit(1);
        if (syscall(SYS_close_range, 4, ~0U, 0) != 0) {
            for (int fd = 4; fd < 65536; ++fd) close(fd);
        }
        serve(3, mBuffer.data(), mBuffer.size());
    }
    close(sv[1]);
    if (mPid < 0) {
        close(sv[0]);
        return;
    }
    mFd = sv[0];
}

RawEchoPeer::~RawEchoPeer() {
    if (mFd >= 0) close(mFd);
    if (mPid > 0) {
        kill(mPid, SIGKILL);
        waitpid(mPid, nullptr, 0);
    }
}

bool RawEchoPeer::roundTrip(size_t request, size_t reply) {
    request = std::max<size_t>(request, 8);
    if (mFd < 0 || request > mBuffer.size() || reply > mBuffer.size()) return false;
    const uint32_t sizes[2] = {static_cast<uint32_t>(request), static_cast<uint32_t>(reply)};
    memcpy(mBuffer.data(), sizes, sizeof(sizes));
    return android::base::WriteFully(mFd, mBuffer.data(), request) &&
           android::base::ReadFully(mFd, mBuffer.data(), reply);
}

uint64_t VoluntarySwitches(pid_t pid) {
    uint64_t total = 0;
    std::error_code error;
    const std::string tasks = "/proc/" + std::to_string(pid) + "/task";
    for (const auto& task : std::filesystem::directory_iterator(tasks, error)) {
        std::string status;
        if (!android::base::ReadFileToString(task.path().string() + "/status", &status)) continue;
        for (const std::string& line : android::base::Split(status, "\n")) {
            if (android::base::StartsWith(line, "voluntary_ctxt_switches:")) {
                total += strtoull(line.c_str() + line.find(':') + 1, nullptr, 10);
            }
        }
    }
    return total;
}

uint64_t CpuNanoseconds(pid_t pid) {
    uint64_t total = 0;
    std::error_code error;
    const std::string tasks = "/proc/" + std::to_string(pid) + "/task";
    for (const auto& task : std::filesystem::directory_iterator(tasks, error)) {
        std::string schedstat;
        // "time on a CPU (ns), time waiting for one (ns), number of slices"
        if (android::base::ReadFileToString(task.path().string() + "/schedstat", &schedstat)) {
            total += strtoull(schedstat.c_str(), nullptr, 10);
        }
    }
    return total;
}

}  // namespace bench_common
