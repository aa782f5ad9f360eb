// The manager daemon's cost against load: N client processes (1, 8, 64, 256) each call it in a
// closed loop (stopService of a service never started: the manager lock and a reply, nothing sent
// to the chip) while this process reads the daemon's dump every 100 ms. Per N: the calls' latency
// (median, p99, p99.9) over every call of every client, the calls per second of them all, the
// spread between the busiest and the idlest client, the dump's latency meanwhile, and the daemon's
// resident memory and CPU time per call.
//
// The clients are this program started afresh (--load-client); each records its latencies into
// its slot of a shared memory block. Every process it starts is killed and reaped before it moves
// on, and the device root is removed.

#include <android-base/file.h>
#include <android-base/logging.h>
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <signal.h>
#include <stdlib.h>
#include <string.h>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vendor/vantor_vellumix/1.0/IManagerService.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cmath>
#include <string>
#include <thread>
#include <vector>

#include "bench_common/BenchProcesses.h"
#include "bench_common/Floor.h"

namespace {

using android::sp;
using vendor::vantor_vellumix::V1_0::IManagerService;
using Clock = std::chrono::steady_clock;

constexpr std::chrono::milliseconds kWarmUp(300);
constexpr std::chrono::milliseconds kMeasured(1000);
constexpr std::chrono::milliseconds kDumpInterval(100);

// Latencies in nanoseconds, in buckets of 1/64 of a power of two (about 1.6 % apart).
class Histogram {
  public:
    static constexpr int kSubBits = 6;
    static constexpr size_t kBuckets = (64 - kSubBits + 1) << kSubBits;

    void add(uint64_t ns) {
        ++mCounts[index(ns)];
        ++mTotal;
    }
    void merge(const Histogram& other) {
        for (size_t i = 0; i < kBuckets; ++i) mCounts[i] += other.mCounts[i];
        mTotal += other.mTotal;
    }
    uint64_t total() const { return mTotal; }
    // The latency at |fraction| of the calls, in microseconds (the bucket's lower bound).
    double quantileUs(double fraction) const {
        if (mTotal == 0) return 0;
        const uint64_t rank = static_cast<uint64_t>(std::ceil(fraction * mTotal));
        uint64_t seen = 0;
        for (size_t i = 0; i < kBuckets; ++i) {
            seen += mCounts[i];
            if (seen >= rank && mCounts[i] > 0) return lowerBound(i) / 1e3;
        }
        return 0;
    }

  private:
    static size_t index(uint64_t ns) {
        if (ns < (1u << kSubBits)) return ns;
        const int exponent = 63 - __builtin_clzll(ns);
        const uint64_t sub = (ns >> (exponent - kSubBits)) & ((1u << kSubBits) - 1);
        return (static_cast<size_t>(exponent - kSubBits + 1) << kSubBits) + sub;
    }
    static double lowerBound(size_t i) {
        if (i < (1u << kSubBits)) return static_cast<double>(i);
        const int exponent = static_cast<int>(i >> kSubBits) + kSubBits - 1;
        const uint64_t sub = i & ((1u << kSubBits) - 1);
        return static_cast<double>(((1ull << kSubBits) + sub) << (exponent - kSubBits));
    }

    std::array<uint64_t, kBuckets> mCounts{};
    uint64_t mTotal = 0;
};

// One client's slot in the shared block: written by the client, read once it has exited.
struct ClientResult {
    std::atomic<int> state;  // 0 starting, 1 ready, 2 done, -1 failed
    Histogram latencies;
};

// A client: looks the manager up, says it is ready, waits for the start (the pipe closed), calls
// during the warm-up untimed and then during the measured time, and records each call.
[[noreturn]] void loadClient(int memFd, int slot, int startFd) {
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    void* block = mmap(nullptr, sizeof(ClientResult) * (slot + 1), PROT_READ | PROT_WRITE,
                       MAP_SHARED, memFd, 0);
    if (block == MAP_FAILED) _exit(1);
    ClientResult& result = static_cast<ClientResult*>(block)[slot];
    sp<IManagerService> manager = IManagerService::getService();
    if (manager == nullptr) {
        result.state = -1;
        _exit(1);
    }
    result.state = 1;
    char go;
    if (read(startFd, &go, 1) < 0) _exit(1);
    const auto measureFrom = Clock::now() + kWarmUp;
    const auto end = measureFrom + kMeasured;
    for (auto now = Clock::now(); now < end;) {
        if (!manager->stopService(9).isOk()) {
            result.state = -1;
            _exit(1);
        }
        const auto after = Clock::now();
        if (now >= measureFrom) {
            result.latencies.add(static_cast<uint64_t>(
                    std::chrono::duration_cast<std::chrono::nanoseconds>(after - now).count()));
        }
        now = after;
    }
    result.state = 2;
    _exit(0);
}

pid_t spawnClient(int memFd, int slot, int startFd) {
    return bench_common::SpawnQuiet({"bench_load", "--load-client", std::to_string(memFd),
                                     std::to_string(slot), std::to_string(startFd)},
                                    {memFd, startFd});
}

// The dump read through IBase::debug until its end; its time in microseconds, or -1.
double timedDump(IManagerService& manager) {
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0) return -1;
    const auto start = Clock::now();
    native_handle_t* h = native_handle_create(1, 0);
    h->data[0] = fds[1];
    android::hardware::hidl_handle handle;
    handle.setTo(h, true);  // closes the write end when the handle goes
    const bool ok = manager.debug(handle, {}).isOk();
    handle = android::hardware::hidl_handle();
    std::string dump;
    android::base::ReadFdToString(fds[0], &dump);
    close(fds[0]);
    if (!ok || dump.empty()) return -1;
    return std::chrono::duration<double, std::micro>(Clock::now() - start).count();
}

double median(std::vector<double> values) {
    if (values.empty()) return 0;
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

void BM_ManagerUnderLoad(benchmark::State& state) {
    const int clients = static_cast<int>(state.range(0));
    bench_common::ManagerProcesses processes("bench_load");
    if (processes.manager() == nullptr) {
        state.SkipWithError("nimbomanagerd did not register");
        return;
    }
    IManagerService& manager = *processes.manager();
    const size_t blockSize = sizeof(ClientResult) * clients;
    android::base::unique_fd memFd(memfd_create("bench_load", MFD_CLOEXEC));
    int start[2];
    if (memFd < 0 || ftruncate(memFd, blockSize) != 0 || pipe2(start, O_CLOEXEC) != 0) {
        state.SkipWithError("memfd or pipe");
        return;
    }
    void* mapped = mmap(nullptr, blockSize, PROT_READ | PROT_WRITE, MAP_SHARED, memFd, 0);
    if (mapped == MAP_FAILED) {
        state.SkipWithError("mmap");
        return;
    }
    auto* results = static_cast<ClientResult*>(mapped);
    std::vector<pid_t> pids;
    for (int i = 0; i < clients; ++i) pids.push_back(spawnClient(memFd, i, start[0]));
    close(start[0]);
    auto reapAll = [&](bool kill9) {
        for (pid_t pid : pids) {
            if (kill9) kill(pid, SIGKILL);
        }
        for (pid_t pid : pids) waitpid(pid, nullptr, 0);
        pids.clear();
    };
    // Every client has looked the manager up before they start together.
    bool ready = false;
    for (auto deadline = Clock::now() + std::chrono::seconds(60); Clock::now() < deadline;) {
        int up = 0, failed = 0;
        for (int i = 0; i < clients; ++i) {
            up += results[i].state.load() == 1;
            failed += results[i].state.load() < 0;
        }
        if (failed > 0) break;
        if (up == clients) {
            ready = true;
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    if (!ready) {
        close(start[1]);
        reapAll(true);
        munmap(mapped, blockSize);
        state.SkipWithError("a client did not come up");
        return;
    }
    for (auto _ : state) {
        close(start[1]);
        const auto begin = Clock::now();
        std::this_thread::sleep_for(kWarmUp);
        const uint64_t cpuBefore = bench_common::CpuNanoseconds(processes.daemon());
        const auto measureBegin = Clock::now();
        std::vector<double> dumpUs;
        long peakKiB = 0;
        for (auto next = measureBegin; Clock::now() < measureBegin + kMeasured;) {
            next += kDumpInterval;
            const double us = timedDump(manager);
            if (us >= 0) dumpUs.push_back(us);
            peakKiB = std::max(peakKiB, bench_common::ResidentKiB(processes.daemon()));
            std::this_thread::sleep_until(next);
        }
        const uint64_t cpuAfter = bench_common::CpuNanoseconds(processes.daemon());
        reapAll(false);
        state.SetIterationTime(std::chrono::duration<double>(Clock::now() - begin).count());

        Histogram all;
        uint64_t fewest = UINT64_MAX, most = 0;
        for (int i = 0; i < clients; ++i) {
            if (results[i].state.load() != 2) {
                state.SkipWithError("a client failed");
                munmap(mapped, blockSize);
                return;
            }
            all.merge(results[i].latencies);
            fewest = std::min(fewest, results[i].latencies.total());
            most = std::max(most, results[i].latencies.total());
        }
        const double seconds = std::chrono::duration<double>(kMeasured).count();
        state.counters["median_us"] = all.quantileUs(0.5);
        state.counters["p99_us"] = all.quantileUs(0.99);
        state.counters["p999_us"] = all.quantileUs(0.999);
        state.counters["calls_per_s"] = static_cast<double>(all.total()) / seconds;
        state.counters["fewest_to_most_calls"] =
                most > 0 ? static_cast<double>(fewest) / static_cast<double>(most) : 0;
        state.counters["dump_median_us"] = median(dumpUs);
        state.counters["dump_max_us"] =
                dumpUs.empty() ? 0 : *std::max_element(dumpUs.begin(), dumpUs.end());
        state.counters["daemon_rss_kib"] = static_cast<double>(peakKiB);
        // The clients call a little past the measured second while the dumps end; the CPU time is
        // over the calls made in the same time.
        state.counters["daemon_cpu_us_per_call"] =
                all.total() > 0 ? static_cast<double>(cpuAfter - cpuBefore) / 1e3 /
                                          static_cast<double>(all.total())
                                : 0;
    }
    reapAll(true);
    munmap(mapped, blockSize);
}
BENCHMARK(BM_ManagerUnderLoad)
        ->Arg(1)
        ->Arg(8)
        ->Arg(64)
        ->Arg(256)
        ->Iterations(1)
        ->Repetitions(5)
        ->ReportAggregatesOnly(true)
        ->UseManualTime()
        ->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    if (argc == 5 && strcmp(argv[1], "--load-client") == 0) {
        loadClient(atoi(argv[2]), atoi(argv[3]), atoi(argv[4]));
    }
    if (bench_common::WantsHelp(argc, argv)) {
        printf("usage: bench_load [google-benchmark flags]\n"
               "The manager daemon (nimbomanagerd and nimbo_sim of the bench's folder, in a fresh\n"
               "device root) under 1, 8, 64 and 256 client processes calling it in closed loops,\n"
               "its dump read every 100 ms meanwhile: call latency (median, p99, p99.9), calls a\n"
               "second, the dump's latency, the daemon's resident memory and CPU per call. Each\n"
               "figure is the median of 5 repetitions; run it unpinned and with taskset -c 0.\n\n");
        benchmark::Initialize(&argc, argv);  // prints the flags and exits; nothing runs yet
        return 0;
    }
    android::base::SetMinimumLogSeverity(android::base::WARNING);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
