// nimboctl's side of the manager: the calls its commands make, with their outcomes printed, and
// the services it started and still has on the chip.
#pragma once

#include <android-base/thread_annotations.h>
#include <signal.h>
#include <vendor/vantor_vellumix/1.0/IManagerService.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <set>
#include <string>
#include <vector>

namespace nimboctl {

// Prints |what| and the manager's answer |r|; whether that was OK.
bool PrintResult(const std::string& what,
                 ::android::hardware::Return<::vendor::vantor_vellumix::V1_0::ManagerResult>& r);

// The services this client started and still has on the chip.
class Tracker {
  public:
    void add(int32_t service) EXCLUDES(mLock);
    void gone(int32_t service) EXCLUDES(mLock);
    std::set<int32_t> running() EXCLUDES(mLock);
    // Waits until no service is left or |stop| is set.
    void waitUntilDone(const volatile sig_atomic_t& stop) EXCLUDES(mLock);
    // Waits until no service is left, for at most |timeout|; false when some are still running.
    bool waitUntilEmpty(std::chrono::milliseconds timeout) EXCLUDES(mLock);

  private:
    std::mutex mLock;
    std::condition_variable mCond;
    std::set<int32_t> mRunning GUARDED_BY(mLock);
};

class PrintingCallback;

class Client {
  public:
    using ServiceCall =
            ::android::hardware::Return<::vendor::vantor_vellumix::V1_0::ManagerResult> (
                    ::vendor::vantor_vellumix::V1_0::IManagerService::*)(int32_t);

    explicit Client(android::sp<::vendor::vantor_vellumix::V1_0::IManagerService> manager);
    ~Client();

    ::vendor::vantor_vellumix::V1_0::IManagerService& manager() { return *mManager; }
    Tracker& tracker() { return mTracker; }

    // Each prints its outcome; false when the manager refused or the call failed.
    // Starts |service| with a callback that prints its reports.
    bool start(int32_t service);
    // |call| for |service|, its outcome printed after |what|.
    bool callOnService(ServiceCall call, int32_t service, const std::string& what);
    bool thermal();
    // The daemon's dump, with |options| passed as the phone's dump tools pass them.
    bool dump(const std::vector<std::string>& options);

  private:
    android::sp<::vendor::vantor_vellumix::V1_0::IManagerService> mManager;
    Tracker mTracker;
    std::vector<android::sp<PrintingCallback>> mCallbacks;
};

}  // namespace nimboctl
