/*
 * For benchmarks: a throw-away device root, and the programs of the benchmark's own folder
 * (build/release/bin) started in it. Nothing is left behind: the root is removed and the programs
 * are stopped and reaped when the objects go.
 */
#pragma once

#include <sys/types.h>
#include <vendor/vantor_vellumix/1.0/IManagerService.h>

#include <string>
#include <vector>

namespace bench_common {

// A fresh folder "PREFIX.XXXXXX" in the temporary folder that DEVICE_ROOT names from now on;
// removed with its content when the object goes.
class ScopedDeviceRoot {
  public:
    explicit ScopedDeviceRoot(const std::string& prefix);
    ~ScopedDeviceRoot();
    // Empty when the folder could not be made.
    const std::string& path() const { return mPath; }

    ScopedDeviceRoot(const ScopedDeviceRoot&) = delete;
    ScopedDeviceRoot& operator=(const ScopedDeviceRoot&) = delete;

  private:
    std::string mPath;
};

// Starts the program args[0] of the benchmark's folder with its output discarded, the
// descriptors |keep| left open in it. Its pid, or -1.
pid_t SpawnQuiet(const std::vector<std::string>& args, const std::vector<int>& keep = {});

// Whether the command line asks for --help (or -h).
bool WantsHelp(int argc, char** argv);

// The resident memory of |pid| in KiB, or -1.
long ResidentKiB(pid_t pid);

// nimbo_sim (zero-time transitions) and nimbomanagerd in a fresh device root; both get SIGTERM
// and are reaped when the object goes.
class ManagerProcesses {
  public:
    explicit ManagerProcesses(const std::string& prefix);
    ~ManagerProcesses();
    // The daemon's service, or null when it did not register.
    android::sp<vendor::vantor_vellumix::V1_0::IManagerService> manager() const { return mManager; }
    pid_t daemon() const { return mDaemon; }
    pid_t simulator() const { return mSim; }

    ManagerProcesses(const ManagerProcesses&) = delete;
    ManagerProcesses& operator=(const ManagerProcesses&) = delete;

  private:
    ScopedDeviceRoot mRoot;
    pid_t mSim = -1;
    pid_t mDaemon = -1;
    android::sp<vendor::vantor_vellumix::V1_0::IManagerService> mManager;
};

}  // namespace bench_common
