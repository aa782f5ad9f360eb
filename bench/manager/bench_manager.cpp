// Manager costs against the in-process coprocessor simulator with zero-time transitions and a
// chip that answers start and stop requests at once: startService to onServiceStarted from a
// suspended chip and from an active one. The callback is local (no binder in the path).

#include <android-base/logging.h>
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "ManagerServer.h"
#include "nimbo_sim/Simulator.h"
#include "nimbomanager.pb.h"

namespace {

using android::sp;
using android::NimboManager::IServiceStatusCallback;
using android::NimboManager::ManagerResult;
using android::NimboManager::ManagerServer;
using Clock = std::chrono::steady_clock;

// The chip's side of the manager channel: answers every start with STARTED and every stop with
// STOPPED, at once.
class InstantManagerPeer : public nimbo_sim::ChannelPeer {
  public:
    void onMessage(nimbo_sim::ChannelMessage& message, nimbo_sim::ChannelLink& link) override {
        NimboManagerService::ServiceStatusResponse response;
        if (message.handlerId == 1) {
            NimboManagerService::StartServiceRequest request;
            request.ParseFromArray(message.payload.data(), message.payload.size());
            response.set_service(request.service());
            response.set_status(NimboManagerService::STARTED);
        } else if (message.handlerId == 2) {
            NimboManagerService::StopServiceRequest request;
            request.ParseFromArray(message.payload.data(), message.payload.size());
            response.set_service(request.service());
            response.set_status(NimboManagerService::STOPPED);
            response.set_exit_code(0);
        } else {
            return;
        }
        std::string bytes = response.SerializeAsString();
        link.send(3, bytes.data(), bytes.size());
    }
};

// Counts callbacks and lets the benchmark wait for the next one.
class WaitingCallback : public IServiceStatusCallback {
  public:
    android::hardware::Return<void> onServiceStarted() override { return bump(&mStarted); }
    android::hardware::Return<void> onServiceStopped(int32_t) override { return bump(&mStopped); }
    android::hardware::Return<void> onServiceError(ManagerResult) override {
        return bump(&mErrors);
    }
    bool waitStarted(int n) { return wait(&mStarted, n); }
    bool waitStopped(int n) { return wait(&mStopped, n); }

  private:
    android::hardware::Return<void> bump(int* counter) {
        std::lock_guard<std::mutex> lock(mLock);
        ++*counter;
        mCond.notify_all();
        return android::hardware::Void();
    }
    bool wait(int* counter, int n) {
        std::unique_lock<std::mutex> lock(mLock);
        return mCond.wait_for(lock, std::chrono::seconds(5), [&] { return *counter >= n; });
    }

    std::mutex mLock;
    std::condition_variable mCond;
    int mStarted = 0;
    int mStopped = 0;
    int mErrors = 0;
};

class Setup {
  public:
    Setup() {
        android::base::SetMinimumLogSeverity(android::base::WARNING);
        std::string pattern =
                (std::filesystem::temp_directory_path() / "bench_manager.XXXXXX").string();
        mRoot = mkdtemp(pattern.data()) != nullptr ? pattern : "";
        setenv("DEVICE_ROOT", mRoot.c_str(), 1);
        mSim.chip().setTransitionTime(std::chrono::milliseconds(0));
        mSim.registerChannel(6, [] { return std::make_unique<InstantManagerPeer>(); });
        if (mSim.start() != 0) return;
        mManager = new ManagerServer();
        mOk = mManager->initialize() == 0;
    }
    ~Setup() {
        mManager.clear();
        mSim.stop();
        std::error_code ignored;
        if (!mRoot.empty()) std::filesystem::remove_all(mRoot, ignored);
    }
    bool ok() const { return mOk; }
    ManagerServer& manager() { return *mManager; }

  private:
    std::string mRoot;
    nimbo_sim::Simulator mSim;
    sp<ManagerServer> mManager;
    bool mOk = false;
};

void reportLatencies(benchmark::State& state, std::vector<double>* us) {
    if (us->empty()) return;
    std::sort(us->begin(), us->end());
    state.counters["median_us"] = (*us)[us->size() / 2];
    state.counters["p90_us"] = (*us)[us->size() * 9 / 10];
    state.counters["max_us"] = us->back();
}

// One start of service 5 until its onServiceStarted; then (untimed) its stop. With |active|,
// service 6 keeps running, so the chip stays active; otherwise the stop of the last service
// suspends the chip before the next start.
void startToStarted(benchmark::State& state, bool active) {
    Setup setup;
    if (!setup.ok()) {
        state.SkipWithError("cannot start the manager against the simulator");
        return;
    }
    ManagerServer& manager = setup.manager();
    sp<WaitingCallback> keeper = new WaitingCallback();
    if (active && (manager.startService(6, keeper).withDefault(ManagerResult::UNKNOWN_ERROR) !=
                           ManagerResult::OK ||
                   !keeper->waitStarted(1))) {
        state.SkipWithError("cannot start the service that keeps the chip active");
        return;
    }
    std::vector<double> us;
    int n = 0;
    sp<WaitingCallback> callback = new WaitingCallback();
    for (auto _ : state) {
        ++n;
        auto start = Clock::now();
        ManagerResult r =
                manager.startService(5, callback).withDefault(ManagerResult::UNKNOWN_ERROR);
        if (r != ManagerResult::OK || !callback->waitStarted(n)) {
            state.SkipWithError("start failed");
            break;
        }
        double elapsed = std::chrono::duration<double, std::micro>(Clock::now() - start).count();
        us.push_back(elapsed);
        state.SetIterationTime(elapsed / 1e6);
        if (manager.stopService(5).withDefault(ManagerResult::UNKNOWN_ERROR) != ManagerResult::OK ||
            !callback->waitStopped(n)) {
            state.SkipWithError("stop failed");
            break;
        }
        // The stop of the last service suspends the chip on the status thread; start from there.
        if (!active) {
            for (int i = 0; i < 5000 && manager.getNimboState() != ManagerServer::SUSPEND; ++i) {
                std::this_thread::sleep_for(std::chrono::microseconds(100));
            }
        }
    }
    reportLatencies(state, &us);
}

void BM_StartServiceFromSuspended(benchmark::State& state) {
    startToStarted(state, false);
}
BENCHMARK(BM_StartServiceFromSuspended)
        ->UseManualTime()
        ->Unit(benchmark::kMicrosecond)
        ->Iterations(300);

void BM_StartServiceFromActive(benchmark::State& state) {
    startToStarted(state, true);
}
BENCHMARK(BM_StartServiceFromActive)
        ->UseManualTime()
        ->Unit(benchmark::kMicrosecond)
        ->Iterations(2000);

}  // namespace

BENCHMARK_MAIN();
