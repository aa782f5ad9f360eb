// Manager costs with zero-time transitions and a chip that answers start and stop requests at
// once: startService to onServiceStarted from a suspended chip and from an active one, first
// in-process (local callback, no binder), then against the nimbomanagerd and nimbo_sim programs
// (through binder); and the daemon's resident memory and idle CPU with 22 services started.

#include <android-base/file.h>
#include <android-base/logging.h>
#include <android-base/strings.h>
#include <benchmark/benchmark.h>
#include <cutils/properties.h>
#include <hidl/HidlTransportSupport.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "ManagerServer.h"
#include "bench_common/BenchProcesses.h"
#include "bench_common/Floor.h"
#include "nimbo_sim/Simulator.h"
#include "nimbomanager.pb.h"
#include "platform/Trace.h"

namespace {

using android::sp;
using android::NimboManager::IManagerService;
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
        {
            std::lock_guard<std::mutex> lock(mLock);
            ++*counter;
        }
        // Told after the lock is dropped, so the waiter it wakes does not block on it at once.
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
    // |traced|: camera and hardware-interface tracing on, into the root's trace buffer.
    explicit Setup(bool traced = false) : mRoot("bench_manager"), mTraced(traced) {
        android::base::SetMinimumLogSeverity(android::base::WARNING);
        if (traced) property_set(platform::kTraceTagsProperty, "0xc00");
        platform::TraceUpdateTags();  // this root's property: unset is off
        mSim.chip().setTransitionTime(std::chrono::milliseconds(0));
        mSim.registerChannel(6, [] { return std::make_unique<InstantManagerPeer>(); });
        if (mSim.start() != 0) return;
        mManager = new ManagerServer();
        mOk = mManager->initialize() == 0;
    }
    ~Setup() {
        mManager.clear();
        mSim.stop();
        if (mTraced) {
            property_set(platform::kTraceTagsProperty, "");
            platform::TraceUpdateTags();
        }
    }
    bool ok() const { return mOk; }
    ManagerServer& manager() { return *mManager; }
    // Lines in the trace buffer so far.
    size_t traceLines() {
        platform::TraceFlush();
        std::string text;
        android::base::ReadFileToString(mRoot.path() + "/sys/kernel/tracing/trace", &text);
        return std::count(text.begin(), text.end(), '\n');
    }

  private:
    bench_common::ScopedDeviceRoot mRoot;
    const bool mTraced;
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

// The floor of a start across processes, from the same run: four raw round trips (see
// RawFloor). |processes|: the other processes of the path, by the name their counters get.
struct Floor {
    std::function<bool()> roundTrips;
    std::vector<std::pair<std::string, pid_t>> processes;
};

// What the processes of a start spent so far: wake-ups of them all, CPU time of each.
struct PathCounts {
    uint64_t wakeups = 0;
    std::vector<uint64_t> cpuNs;  // this process, then Floor::processes in order
};

PathCounts countPath(const Floor& floor) {
    PathCounts counts;
    std::vector<pid_t> pids{getpid()};
    for (const auto& [name, pid] : floor.processes) pids.push_back(pid);
    for (pid_t pid : pids) {
        counts.wakeups += bench_common::VoluntarySwitches(pid);
        counts.cpuNs.push_back(bench_common::CpuNanoseconds(pid));
    }
    return counts;
}

// One start of service 5 until its onServiceStarted; then (untimed) its stop. With |active|,
// service 6 keeps running, so the chip stays active; otherwise the stop of the last service
// suspends the chip before the next start. With a |floor|, every 16 starts are followed (untimed)
// by 16 sets of the floor's round trips, timed on their own, and the wake-ups of a start-and-stop
// cycle (voluntary context switches of the three processes) and the CPU time of each are counted
// over cycles of their own after the timed ones.
void startToStarted(benchmark::State& state, IManagerService& manager, bool active,
                    const std::function<bool()>& suspended, const Floor* floor = nullptr) {
    sp<WaitingCallback> keeper = new WaitingCallback();
    if (active && (manager.startService(6, keeper).withDefault(ManagerResult::UNKNOWN_ERROR) !=
                           ManagerResult::OK ||
                   !keeper->waitStarted(1))) {
        state.SkipWithError("cannot start the service that keeps the chip active");
        return;
    }
    std::vector<double> us, floorUs;
    int n = 0;
    sp<WaitingCallback> callback = new WaitingCallback();
    auto cycle = [&](double* startUs) {
        ++n;
        auto start = Clock::now();
        ManagerResult r =
                manager.startService(5, callback).withDefault(ManagerResult::UNKNOWN_ERROR);
        if (r != ManagerResult::OK || !callback->waitStarted(n)) {
            state.SkipWithError("start failed");
            return false;
        }
        *startUs = std::chrono::duration<double, std::micro>(Clock::now() - start).count();
        if (manager.stopService(5).withDefault(ManagerResult::UNKNOWN_ERROR) != ManagerResult::OK ||
            !callback->waitStopped(n)) {
            state.SkipWithError("stop failed");
            return false;
        }
        // The stop of the last service suspends the chip on the status thread; start from there.
        if (!active) {
            for (int i = 0; i < 5000 && !suspended(); ++i) {
                std::this_thread::sleep_for(std::chrono::microseconds(100));
            }
        }
        return true;
    };
    for (auto _ : state) {
        double elapsed;
        if (!cycle(&elapsed)) break;
        us.push_back(elapsed);
        state.SetIterationTime(elapsed / 1e6);
        // The floor in blocks between blocks of starts, as in bench_hidl: measured between every
        // two starts it would move where the scheduler wakes the next start's threads.
        constexpr size_t kBlock = 16;
        if (floor != nullptr && us.size() % kBlock == 0) {
            bool ok = true;
            for (size_t i = 0; i < kBlock && ok; ++i) {
                auto start = Clock::now();
                ok = floor->roundTrips();
                floorUs.push_back(
                        std::chrono::duration<double, std::micro>(Clock::now() - start).count());
            }
            if (!ok) {
                state.SkipWithError("raw peer gone");
                break;
            }
        }
    }
    if (floor != nullptr && !floorUs.empty()) {
        constexpr int kCountedCycles = 200;
        const PathCounts before = countPath(*floor);
        double ignored;
        int counted = 0;
        while (counted < kCountedCycles && cycle(&ignored)) ++counted;
        const PathCounts after = countPath(*floor);
        if (counted > 0) {
            state.counters["wakeups_per_cycle"] =
                    static_cast<double>(after.wakeups - before.wakeups) / counted;
            for (size_t i = 0; i < after.cpuNs.size(); ++i) {
                const std::string name = i == 0 ? "client" : floor->processes[i - 1].first;
                state.counters[name + "_cpu_us_per_cycle"] =
                        static_cast<double>(after.cpuNs[i] - before.cpuNs[i]) / 1e3 / counted;
            }
        }
        std::sort(floorUs.begin(), floorUs.end());
        const double floorMedian = floorUs[floorUs.size() / 2];
        state.counters["floor_median_us"] = floorMedian;
        std::vector<double> sorted = us;
        std::sort(sorted.begin(), sorted.end());
        state.counters["ratio_to_floor"] = sorted[sorted.size() / 2] / floorMedian;
    }
    if (active) manager.stopService(6).isOk();
    reportLatencies(state, &us);
}

void inProcess(benchmark::State& state, bool active, bool traced = false) {
    Setup setup(traced);
    if (!setup.ok()) {
        state.SkipWithError("cannot start the manager against the simulator");
        return;
    }
    ManagerServer& manager = setup.manager();
    const size_t linesBefore = setup.traceLines();
    startToStarted(state, manager, active,
                   [&] { return manager.getNimboState() == ManagerServer::SUSPEND; });
    if (traced && state.iterations() > 0) {
        state.counters["trace_lines_per_cycle"] =
                static_cast<double>(setup.traceLines() - linesBefore) / state.iterations();
    }
}

void BM_StartServiceFromSuspended(benchmark::State& state) {
    inProcess(state, false);
}
BENCHMARK(BM_StartServiceFromSuspended)
        ->UseManualTime()
        ->Unit(benchmark::kMicrosecond)
        ->Iterations(300);

void BM_StartServiceFromActive(benchmark::State& state) {
    inProcess(state, true);
}
BENCHMARK(BM_StartServiceFromActive)
        ->UseManualTime()
        ->Unit(benchmark::kMicrosecond)
        ->Iterations(2000);

// The same two with tracing on: each start-and-stop cycle records trace_lines_per_cycle lines.
void BM_StartServiceFromSuspendedTraced(benchmark::State& state) {
    inProcess(state, false, true);
}
BENCHMARK(BM_StartServiceFromSuspendedTraced)
        ->UseManualTime()
        ->Unit(benchmark::kMicrosecond)
        ->Iterations(300);

void BM_StartServiceFromActiveTraced(benchmark::State& state) {
    inProcess(state, true, true);
}
BENCHMARK(BM_StartServiceFromActiveTraced)
        ->UseManualTime()
        ->Unit(benchmark::kMicrosecond)
        ->Iterations(2000);

// ---- against the programs -----------------------------------------------------------------------

// nimbo_sim and nimbomanagerd, and the chip's state as the daemon's dump shows it.
class Processes : public bench_common::ManagerProcesses {
  public:
    Processes() : ManagerProcesses("bench_manager") {}
    // The dump's first line, read through IBase::debug.
    bool chipSuspended() {
        int fds[2];
        if (pipe(fds) != 0) return false;
        native_handle_t* h = native_handle_create(1, 0);
        h->data[0] = fds[1];
        android::hardware::hidl_handle handle;
        handle.setTo(h, true);
        manager()->debug(handle, {}).isOk();
        handle = android::hardware::hidl_handle();
        std::string dump;
        android::base::ReadFdToString(fds[0], &dump);
        close(fds[0]);
        return android::base::StartsWith(dump, "chip: SUSPEND");
    }
};

// Four raw round trips to a forked echo process, of the sizes of the messages a start across
// processes sends: the startService call (132 B) and its reply (40 B); the chip's start request
// (36 B) and its status (38 B); and twice the oneway onServiceStarted (88 B), each answered with a
// reply's 40 B. From a suspended chip, seven more of the resume's sizes: its three driver requests
// (reading the state, setting it and waiting for it: 32 B each, answered with 32, 24 and 24 B),
// the clock switch (36 B and 36 B) and the opens of the three channels (32 B and 32 B).
class RawFloor {
  public:
    explicit RawFloor(bool resume) : mResume(resume) {}
    bool ok() const { return mPeer.ok(); }
    bool operator()() {
        bool ok = mPeer.roundTrip(132, 40) && mPeer.roundTrip(36, 38) && mPeer.roundTrip(88, 40) &&
                  mPeer.roundTrip(88, 40);
        if (!ok || !mResume) return ok;
        return mPeer.roundTrip(32, 32) && mPeer.roundTrip(32, 24) && mPeer.roundTrip(32, 24) &&
               mPeer.roundTrip(36, 36) && mPeer.roundTrip(32, 32) && mPeer.roundTrip(32, 32) &&
               mPeer.roundTrip(32, 32);
    }

  private:
    const bool mResume;
    bench_common::RawEchoPeer mPeer{4096};
};

void acrossProcesses(benchmark::State& state, bool active) {
    // The floor's peer, forked before the daemon and the simulator are started.
    auto raw = std::make_shared<RawFloor>(!active);
    Processes processes;
    if (processes.manager() == nullptr) {
        state.SkipWithError("nimbomanagerd did not register");
        return;
    }
    std::unique_ptr<Floor> floor;
    if (raw->ok()) {
        floor.reset(new Floor{[raw] { return (*raw)(); },
                              {{"daemon", processes.daemon()}, {"sim", processes.simulator()}}});
    }
    startToStarted(
            state, *processes.manager(), active, [&] { return processes.chipSuspended(); },
            floor.get());
}

void BM_RemoteStartServiceFromSuspended(benchmark::State& state) {
    acrossProcesses(state, false);
}
BENCHMARK(BM_RemoteStartServiceFromSuspended)
        ->UseManualTime()
        ->Unit(benchmark::kMicrosecond)
        ->Iterations(300);

void BM_RemoteStartServiceFromActive(benchmark::State& state) {
    acrossProcesses(state, true);
}
BENCHMARK(BM_RemoteStartServiceFromActive)
        ->UseManualTime()
        ->Unit(benchmark::kMicrosecond)
        ->Iterations(2000);

// user + system clock ticks of |pid| so far.
// CPU time and times on a CPU of every thread of |pid|, from the scheduler's own accounting
// (nanoseconds, where /proc/PID/stat counts clock ticks of 10 ms).
struct CpuUse {
    uint64_t nanoseconds = 0;
    uint64_t slices = 0;
};

CpuUse cpuUse(pid_t pid) {
    CpuUse use;
    std::error_code error;
    const std::string tasks = "/proc/" + std::to_string(pid) + "/task";
    for (const auto& task : std::filesystem::directory_iterator(tasks, error)) {
        std::string schedstat;
        if (!android::base::ReadFileToString(task.path().string() + "/schedstat", &schedstat)) {
            continue;
        }
        // "time on a CPU (ns), time waiting for one (ns), number of slices"
        std::vector<std::string> fields = android::base::Split(android::base::Trim(schedstat), " ");
        if (fields.size() < 3) continue;
        use.nanoseconds += std::stoull(fields[0]);
        use.slices += std::stoull(fields[2]);
    }
    return use;
}

// The daemon with all 22 services started: resident memory, and CPU and wake-ups while idle.
void BM_DaemonFootprint22Services(benchmark::State& state) {
    Processes processes;
    if (processes.manager() == nullptr) {
        state.SkipWithError("nimbomanagerd did not register");
        return;
    }
    const int ids[] = {1,   2,   3,   4,   5,   6,   7,     100,   101,   102,   103,
                       104, 105, 106, 107, 108, 109, 10000, 10001, 10002, 10003, 10004};
    sp<WaitingCallback> callback = new WaitingCallback();
    for (int id : ids) {
        if (processes.manager()
                    ->startService(id, callback)
                    .withDefault(ManagerResult::UNKNOWN_ERROR) != ManagerResult::OK) {
            state.SkipWithError("a start failed");
            return;
        }
    }
    if (!callback->waitStarted(22)) {
        state.SkipWithError("not every service started");
        return;
    }
    // Long enough for every periodic task of the daemon (heartbeat, watchdog, thermal poll) to run.
    constexpr int kIdleSeconds = 10;
    for (auto _ : state) {
        CpuUse before = cpuUse(processes.daemon());
        std::this_thread::sleep_for(std::chrono::seconds(kIdleSeconds));
        CpuUse after = cpuUse(processes.daemon());
        state.counters["idle_cpu_percent"] =
                100.0 * (after.nanoseconds - before.nanoseconds) / 1e9 / kIdleSeconds;
        state.counters["idle_wakeups_per_s"] =
                static_cast<double>(after.slices - before.slices) / kIdleSeconds;
        state.counters["rss_kib"] = bench_common::ResidentKiB(processes.daemon());
    }
}
BENCHMARK(BM_DaemonFootprint22Services)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
