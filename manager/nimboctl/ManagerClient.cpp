#include "ManagerClient.h"

#include <cutils/native_handle.h>
#include <fcntl.h>
#include <hidl/DebugDump.h>
#include <unistd.h>

#include "Output.h"

namespace nimboctl {

using android::sp;
using android::hardware::Return;
using android::hardware::Void;
using namespace vendor::vantor_vellumix::V1_0;

// Prints the callbacks of one service and tells the tracker when the service is gone.
class PrintingCallback : public IServiceStatusCallback {
  public:
    PrintingCallback(int32_t service, Tracker* tracker) : mService(service), mTracker(tracker) {}
    Return<void> onServiceStarted() override;
    Return<void> onServiceStopped(int32_t exitCode) override;
    Return<void> onServiceError(ManagerResult error) override;

  private:
    const int32_t mService;
    Tracker* const mTracker;
};

Return<void> PrintingCallback::onServiceStarted() {
    Say("service " + std::to_string(mService) + ": started");
    return Void();
}

Return<void> PrintingCallback::onServiceStopped(int32_t exitCode) {
    Say("service " + std::to_string(mService) + ": stopped, exit " + std::to_string(exitCode));
    mTracker->gone(mService);
    return Void();
}

Return<void> PrintingCallback::onServiceError(ManagerResult error) {
    Say("service " + std::to_string(mService) + ": error " +
        std::to_string(static_cast<int32_t>(error)) + " (" + toString(error) + ")");
    // After a chip restart the daemon has forgotten the service, and so it has when the chip
    // answered a stop with "not started".
    if (error == ManagerResult::NIMBO_FATAL || error == ManagerResult::SERVICE_NOT_STARTED) {
        mTracker->gone(mService);
    }
    return Void();
}

void Tracker::add(int32_t service) {
    std::lock_guard<std::mutex> lock(mLock);
    mRunning.insert(service);
}

void Tracker::gone(int32_t service) {
    std::lock_guard<std::mutex> lock(mLock);
    mRunning.erase(service);
    mCond.notify_all();
}

std::set<int32_t> Tracker::running() {
    std::lock_guard<std::mutex> lock(mLock);
    return mRunning;
}

void Tracker::waitUntilDone(const volatile sig_atomic_t& stop) {
    std::unique_lock<std::mutex> lock(mLock);
    android::base::ScopedLockAssertion locked(mLock);
    while (!mRunning.empty() && !stop) mCond.wait_for(lock, std::chrono::milliseconds(100));
}

bool Tracker::waitUntilEmpty(std::chrono::milliseconds timeout) {
    std::unique_lock<std::mutex> lock(mLock);
    android::base::ScopedLockAssertion locked(mLock);
    return mCond.wait_for(lock, timeout, [this]() REQUIRES(mLock) { return mRunning.empty(); });
}

Client::Client(sp<IManagerService> manager) : mManager(std::move(manager)) {}

Client::~Client() = default;

bool PrintResult(const std::string& what, Return<ManagerResult>& r) {
    if (!r.isOk()) {
        Say(what + ": " + r.description());
        return false;
    }
    ManagerResult result = r;
    Say(what + ": " + toString(result));
    return result == ManagerResult::OK;
}

bool Client::start(int32_t service) {
    sp<PrintingCallback> callback = new PrintingCallback(service, &mTracker);
    mTracker.add(service);
    Return<ManagerResult> r = mManager->startService(service, callback);
    mCallbacks.push_back(callback);
    bool ok = PrintResult("start " + std::to_string(service), r);
    if (!ok) mTracker.gone(service);
    return ok;
}

bool Client::callOnService(ServiceCall call, int32_t service, const std::string& what) {
    Return<ManagerResult> r = ((*mManager).*call)(service);
    return PrintResult(what, r);
}

bool Client::thermal() {
    Return<ThermalCondition> r = mManager->getThermalCondition();
    if (!r.isOk()) {
        Say("thermal: " + r.description());
        return false;
    }
    Say("thermal: " + toString(static_cast<ThermalCondition>(r)));
    return true;
}

bool Client::dump(const std::vector<std::string>& options) {
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0) return false;
    // Read while the call is in progress: a dump larger than the pipe arrives whole.
    android::hardware::DumpReader reader(fds[0]);
    native_handle_t* h = native_handle_create(1, 0);
    h->data[0] = fds[1];
    android::hardware::hidl_handle handle;
    handle.setTo(h, true);  // closes the write end when done
    android::hardware::hidl_vec<android::hardware::hidl_string> passed(options.size());
    for (size_t i = 0; i < options.size(); ++i) passed[i] = options[i];
    Return<void> r = mManager->debug(handle, passed);
    handle = android::hardware::hidl_handle();
    if (!r.isOk()) {
        Say("dump: " + r.description());
        return false;
    }
    Print(reader.finish());
    return true;
}

}  // namespace nimboctl
