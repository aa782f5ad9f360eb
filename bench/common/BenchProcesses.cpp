#include "bench_common/BenchProcesses.h"

#include <android-base/file.h>
#include <android-base/logging.h>
#include <android-base/strings.h>
#include <fcntl.h>
#include <signal.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <thread>

namespace bench_common {

using vendor::vantor_vellumix::V1_0::IManagerService;

ScopedDeviceRoot::ScopedDeviceRoot(const std::string& prefix) {
    std::string pattern = (std::filesystem::temp_directory_path() / (prefix + ".XXXXXX")).string();
    mPath = mkdtemp(pattern.data()) != nullptr ? pattern : "";
    setenv("DEVICE_ROOT", mPath.c_str(), 1);
}

ScopedDeviceRoot::~ScopedDeviceRoot() {
    std::error_code ignored;
    if (!mPath.empty()) std::filesystem::remove_all(mPath, ignored);
}

pid_t SpawnQuiet(const std::vector<std::string>& args, const std::vector<int>& keep) {
    std::string dir = android::base::GetExecutableDirectory();
    std::vector<std::string> full = args;
    full[0] = dir + "/" + args[0];
    std::vector<char*> argv;
    for (auto& a : full) argv.push_back(a.data());
    argv.push_back(nullptr);
    pid_t pid = fork();
    if (pid == 0) {
        for (int fd : keep) fcntl(fd, F_SETFD, 0);
        int null = open("/dev/null", O_WRONLY);
        dup2(null, STDOUT_FILENO);
        dup2(null, STDERR_FILENO);
        execv(argv[0], argv.data());
        _exit(127);
    }
    return pid;
}

bool WantsHelp(int argc, char** argv) {
    for (int i = 1; i < argc; ++i) {
        if (strcmp(argv[i], "--help") == 0 || strcmp(argv[i], "-h") == 0) return true;
    }
    return false;
}

long ResidentKiB(pid_t pid) {
    std::string status;
    if (!android::base::ReadFileToString("/proc/" + std::to_string(pid) + "/status", &status)) {
        return -1;
    }
    for (const std::string& line : android::base::Split(status, "\n")) {
        if (android::base::StartsWith(line, "VmRSS:")) return atol(line.c_str() + 6);
    }
    return -1;
}

ManagerProcesses::ManagerProcesses(const std::string& prefix) : mRoot(prefix) {
    android::base::SetMinimumLogSeverity(android::base::WARNING);
    mSim = SpawnQuiet({"nimbo_sim", "--transition-ms", "0"});
    struct stat st;
    for (int i = 0; i < 1000 && stat((mRoot.path() + "/dev/kpx_sm").c_str(), &st) != 0; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    mDaemon = SpawnQuiet({"nimbomanagerd"});
    for (int i = 0; i < 1000 && mManager == nullptr; ++i) {
        mManager = IManagerService::tryGetService();
        if (mManager == nullptr) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
}

ManagerProcesses::~ManagerProcesses() {
    mManager.clear();
    for (pid_t pid : {mDaemon, mSim}) {
        if (pid > 0) {
            kill(pid, SIGTERM);
            waitpid(pid, nullptr, 0);
        }
    }
}

}  // namespace bench_common
