#include "BenchChildren.h"

#include <android-base/file.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>

namespace bench_hidl {

namespace {

struct Children {
    std::vector<pid_t> pids;
    ~Children() {
        for (pid_t pid : pids) kill(pid, SIGKILL);
        for (pid_t pid : pids) waitpid(pid, nullptr, 0);
    }
};

Children gChildren;

}  // namespace

const std::string& BinDir() {
    static const std::string dir = android::base::GetExecutableDirectory();
    return dir;
}

pid_t ForkChild() {
    pid_t parent = getpid();
    pid_t pid = fork();
    if (pid == 0) {
        prctl(PR_SET_PDEATHSIG, SIGKILL);
        if (getppid() != parent) _exit(1);
        return 0;
    }
    if (pid > 0) gChildren.pids.push_back(pid);
    return pid;
}

pid_t Spawn(const std::vector<std::string>& args) {
    pid_t pid = ForkChild();
    if (pid == 0) {
        std::vector<char*> argv;
        for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        int null = open("/dev/null", O_WRONLY | O_CLOEXEC);
        dup2(null, STDOUT_FILENO);
        dup2(null, STDERR_FILENO);
        execv(argv[0], argv.data());
        _exit(127);
    }
    return pid;
}

pid_t SpawnSelf(const std::vector<std::string>& args, const std::vector<int>& keep) {
    std::vector<std::string> all{BinDir() + "/bench_hidl"};
    all.insert(all.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (auto& a : all) argv.push_back(a.data());
    argv.push_back(nullptr);
    pid_t pid = ForkChild();
    if (pid == 0) {
        for (int fd : keep) fcntl(fd, F_SETFD, 0);
        execv(argv[0], argv.data());
        _exit(127);
    }
    return pid;
}

void Reap(const std::vector<pid_t>& pids) {
    for (pid_t pid : pids) waitpid(pid, nullptr, 0);
    auto& all = gChildren.pids;
    for (pid_t pid : pids) all.erase(std::remove(all.begin(), all.end(), pid), all.end());
}

int WaitChild(pid_t pid) {
    int status = -1;
    waitpid(pid, &status, 0);
    auto& all = gChildren.pids;
    all.erase(std::remove(all.begin(), all.end(), pid), all.end());
    return status;
}

bool AnyChildren() {
    return !gChildren.pids.empty();
}

}  // namespace bench_hidl
