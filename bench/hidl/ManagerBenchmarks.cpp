// The two-way call throughput of the manager daemon with 1, 8 and 64 client processes.

#include <android-base/file.h>
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <vector>

#include "BenchChildren.h"
#include "BenchPeers.h"

namespace bench_hidl {

using android::sp;
using vendor::vantor_vellumix::V1_0::IManagerService;

// N client processes call the manager (stopService of a service never started: the manager lock
// and a reply, nothing sent to the chip) for a second each; calls per second of them all.
constexpr std::chrono::milliseconds kClientRun(1000);

[[noreturn]] void ManagerClient(int startFd, int resultFd) {
    sp<IManagerService> manager = IManagerService::getService();
    char go;
    if (manager == nullptr || read(startFd, &go, 1) < 0) _exit(1);
    uint64_t calls = 0;
    const auto end = std::chrono::steady_clock::now() + kClientRun;
    while (std::chrono::steady_clock::now() < end) {
        if (!manager->stopService(9).isOk()) _exit(1);
        calls++;
    }
    if (write(resultFd, &calls, sizeof(calls)) != sizeof(calls)) _exit(1);
    _exit(0);
}

namespace {

void BM_ManagerCallThroughput(benchmark::State& state) {
    if (gPeers.manager == nullptr) {
        state.SkipWithError("no manager daemon (nimbo_sim and nimbomanagerd beside the bench)");
        return;
    }
    const int clients = static_cast<int>(state.range(0));
    double rate = 0;
    for (auto _ : state) {
        int start[2], result[2];
        if (pipe2(start, O_CLOEXEC) != 0 || pipe2(result, O_CLOEXEC) != 0) {
            state.SkipWithError("pipe");
            return;
        }
        std::vector<pid_t> pids;
        for (int i = 0; i < clients; ++i) {
            pids.push_back(SpawnSelf(
                    {"--manager-client", std::to_string(start[0]), std::to_string(result[1])},
                    {start[0], result[1]}));
        }
        close(start[0]);
        close(result[1]);
        // Give every client time to look the manager up, then start them together.
        usleep(200 * 1000 + clients * 20 * 1000);
        auto begin = std::chrono::steady_clock::now();
        close(start[1]);
        uint64_t total = 0, calls;
        int reported = 0;
        while (android::base::ReadFully(result[0], reinterpret_cast<uint8_t*>(&calls),
                                        sizeof(calls))) {
            total += calls;
            reported++;
        }
        double seconds =
                std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count();
        close(result[0]);
        Reap(pids);
        if (reported != clients) {
            state.SkipWithError("a client failed");
            return;
        }
        state.SetIterationTime(seconds);
        rate = static_cast<double>(total) / seconds;
    }
    state.counters["calls_per_second"] = rate;
}
BENCHMARK(BM_ManagerCallThroughput)
        ->Arg(1)
        ->Arg(8)
        ->Arg(64)
        ->Iterations(1)
        ->Repetitions(3)
        ->UseManualTime()
        ->Unit(benchmark::kMillisecond);

}  // namespace

}  // namespace bench_hidl
