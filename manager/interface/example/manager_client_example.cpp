// A minimal client of IManagerService: looks the manager up, starts one service, waits for the
// chip to report it started, stops it and waits for the stop. The manager interface README's
// quick-start builds and runs it.
#include <android-base/parseint.h>
#include <stdio.h>
#include <vendor/vantor_vellumix/1.0/IManagerService.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/ProcessLogging.h"

using namespace std::chrono_literals;
using android::sp;
using android::hardware::Return;
using android::hardware::Void;
using vendor::vantor_vellumix::V1_0::IManagerService;
using vendor::vantor_vellumix::V1_0::IServiceStatusCallback;
using vendor::vantor_vellumix::V1_0::ManagerResult;

namespace {

constexpr auto kWait = 10s;

// The daemon calls back from its own threads (oneway), while our main thread waits.
class StatusCallback : public IServiceStatusCallback {
  public:
    Return<void> onServiceStarted() override { return record("started"); }
    Return<void> onServiceStopped(int32_t exitCode) override {
        return record("stopped, exit " + std::to_string(exitCode));
    }
    Return<void> onServiceError(ManagerResult error) override {
        return record("error " + toString(error));
    }

    // Waits for the next event; false when none came in time.
    bool next(std::string* event) {
        std::unique_lock<std::mutex> lock(mLock);
        if (!mCond.wait_for(lock, kWait, [this] { return !mEvents.empty(); })) return false;
        *event = mEvents.front();
        mEvents.erase(mEvents.begin());
        return true;
    }

  private:
    Return<void> record(const std::string& event) {
        std::lock_guard<std::mutex> lock(mLock);
        mEvents.push_back(event);
        mCond.notify_all();
        return Void();
    }

    std::mutex mLock;
    std::condition_variable mCond;
    std::vector<std::string> mEvents;
};

// getService() would wait without end; a client with a deadline asks again until it passes.
sp<IManagerService> waitForManager() {
    const auto deadline = std::chrono::steady_clock::now() + kWait;
    sp<IManagerService> manager;
    while ((manager = IManagerService::tryGetService("default")) == nullptr &&
           std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(50ms);
    }
    return manager;
}

}  // namespace

int main(int argc, char** argv) {
    platform::SetUpProcessLogging(argv[0]);
    int32_t service = 0;
    if (argc != 2 || !android::base::ParseInt(argv[1], &service)) {
        fprintf(stderr, "usage: manager_client_example SERVICE\n");
        return 2;
    }
    sp<IManagerService> manager = waitForManager();
    if (manager == nullptr) {
        fprintf(stderr, "no IManagerService/default within %lld s\n",
                static_cast<long long>(kWait.count()));
        return 1;
    }
    sp<StatusCallback> callback = new StatusCallback();
    Return<ManagerResult> started = manager->startService(service, callback);
    if (!started.isOk() || started != ManagerResult::OK) {
        fprintf(stderr, "startService: %s\n",
                started.isOk() ? toString(ManagerResult(started)).c_str()
                               : started.description().c_str());
        return 1;
    }
    std::string event;
    // The call only asked the chip; the chip's answer comes as a callback.
    if (!callback->next(&event)) return 1;
    printf("service %d: %s\n", service, event.c_str());
    Return<ManagerResult> stopped = manager->stopService(service);
    if (!stopped.isOk() || stopped != ManagerResult::OK) return 1;
    if (!callback->next(&event)) return 1;
    printf("service %d: %s\n", service, event.c_str());
    return 0;
}
