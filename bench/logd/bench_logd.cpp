// Chip log forwarding: records per second from the simulator's log server over channel 8 to the
// Android log, next to the bare channel carrying the same records to a handler that only counts
// them; and the client's own cost per record, with the allocations it makes.
//
// The "log" is a logger installed with __android_log_set_logger that counts the records (the
// phone's log daemon is not part of this host); BM_SimToStderrLog uses the host's stderr logger,
// with stderr sent to /dev/null, for the cost of formatting and writing each line.

#include <android/log.h>
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <stdlib.h>
#include <string.h>
#include <sys/resource.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>

#include "LogClient.h"
#include "nimbo/Comm.h"
#include "nimbo_sim/Simulator.h"

// Allocations of the calling thread, counted in malloc (operator new goes through it).
thread_local uint64_t tAllocations = 0;
extern "C" void* __libc_malloc(size_t size);
extern "C" void* __libc_calloc(size_t count, size_t size);
extern "C" void* __libc_realloc(void* pointer, size_t size);
extern "C" void* malloc(size_t size) {
    ++tAllocations;
    return __libc_malloc(size);
}
extern "C" void* calloc(size_t count, size_t size) {
    ++tAllocations;
    return __libc_calloc(count, size);
}
extern "C" void* realloc(void* pointer, size_t size) {
    ++tAllocations;
    return __libc_realloc(pointer, size);
}

namespace {

using Clock = std::chrono::steady_clock;

constexpr int kBurst = 20000;

std::atomic<uint64_t> gLogged{0};
// Allocations of the thread that delivered the records, from the first record to the last.
std::atomic<uint64_t> gDeliveryAllocations{0};

void CountingLogger(const struct __android_logger_data* /*data*/, const char* /*message*/) {
    thread_local uint64_t first = 0;
    if (gLogged.load(std::memory_order_relaxed) == 0) first = tAllocations;
    gDeliveryAllocations.store(tAllocations - first, std::memory_order_relaxed);
    gLogged.fetch_add(1, std::memory_order_release);
}

void StderrLogger(const struct __android_logger_data* data, const char* message) {
    __android_log_stderr_logger(data, message);
    gLogged.fetch_add(1, std::memory_order_release);
}

// A fresh device root with the simulator serving an active chip; removed afterwards.
class ActiveChip {
  public:
    ActiveChip() {
        std::string pattern = (std::filesystem::temp_directory_path() / "bench_logd.XXXXXX");
        mRoot = mkdtemp(pattern.data()) != nullptr ? pattern : "";
        setenv("DEVICE_ROOT", mRoot.c_str(), 1);
        mSim.chip().setTransitionTime(std::chrono::milliseconds(0));
        mOk = !mRoot.empty() && mSim.start() == 0;
        mSim.chip().forceState(nimbo_sim::Chip::ACTIVE);
    }
    ~ActiveChip() {
        mSim.stop();
        std::error_code ignored;
        if (!mRoot.empty()) std::filesystem::remove_all(mRoot, ignored);
        unsetenv("DEVICE_ROOT");
    }
    bool ok() const { return mOk; }
    nimbo_sim::LogServer& log() { return mSim.log(); }

  private:
    std::string mRoot;
    nimbo_sim::Simulator mSim;
    bool mOk = false;
};

bool WaitUntil(const std::atomic<uint64_t>& counter, uint64_t target) {
    const auto deadline = Clock::now() + std::chrono::seconds(30);
    while (counter.load(std::memory_order_acquire) < target) {
        if (Clock::now() > deadline) return false;
        std::this_thread::yield();
    }
    return true;
}

// CPU time of the whole process (every thread: server, receiving thread, logger), in µs.
double ProcessCpuMicros() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return (usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) * 1e6 + usage.ru_utime.tv_usec +
           usage.ru_stime.tv_usec;
}

// Sends bursts from the server and waits until |counter| has seen every record. Besides the
// rate, reports the CPU time of both ends per record, which the host's load does not inflate.
void RunBursts(benchmark::State& state, ActiveChip& chip, const std::atomic<uint64_t>& counter) {
    uint64_t expected = counter.load();
    const double cpuBefore = ProcessCpuMicros();
    for (auto _ : state) {
        const int sent = chip.log().emitBurst(kBurst);
        expected += kBurst;
        if (sent != kBurst || !WaitUntil(counter, expected)) {
            state.SkipWithError("records were lost");
            return;
        }
    }
    state.SetItemsProcessed(state.iterations() * kBurst);
    state.counters["cpu_us_per_record"] =
            (ProcessCpuMicros() - cpuBefore) / static_cast<double>(state.iterations() * kBurst);
}

// Baseline: the same records over the same channel to a handler that only counts them.
void BM_ChannelBaseline(benchmark::State& state) {
    ActiveChip chip;
    std::atomic<uint64_t> received{0};
    nimbo::FunctionHandler handler(
            [&](const nimbo::Message&) { received.fetch_add(1, std::memory_order_release); });
    auto comm = nimbo::Comm::Create(0);
    comm->registerHandler(0, &handler);
    if (!chip.ok() || comm->open(8, 2000) != 0 || comm->startReceiving() != 0) {
        state.SkipWithError("cannot open the log channel");
        return;
    }
    RunBursts(state, chip, received);
    comm->close();
}
BENCHMARK(BM_ChannelBaseline)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_SimToLog(benchmark::State& state) {
    ActiveChip chip;
    __android_log_set_logger(CountingLogger);
    gLogged = 0;
    NimboLog::LogClient client;
    // The client connects on its own thread: wait until it runs.
    if (!chip.ok() || client.start() != 0 || client.awaitStart(std::chrono::seconds(10)) != 0) {
        state.SkipWithError("cannot start the log client");
        return;
    }
    RunBursts(state, chip, gLogged);
    state.counters["delivery_allocs_per_record"] =
            static_cast<double>(gDeliveryAllocations.load()) / std::max<uint64_t>(1, gLogged - 1);
    client.stop();
}
BENCHMARK(BM_SimToLog)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_SimToStderrLog(benchmark::State& state) {
    ActiveChip chip;
    __android_log_set_logger(StderrLogger);
    gLogged = 0;
    int saved = dup(2);
    int null = open("/dev/null", O_WRONLY | O_CLOEXEC);
    dup2(null, 2);
    close(null);
    {
        NimboLog::LogClient client;
        if (chip.ok() && client.start() == 0 && client.awaitStart(std::chrono::seconds(10)) == 0) {
            RunBursts(state, chip, gLogged);
        } else {
            state.SkipWithError("cannot start the log client");
        }
    }
    dup2(saved, 2);
    close(saved);
}
BENCHMARK(BM_SimToStderrLog)->Unit(benchmark::kMillisecond)->UseRealTime();

// The client's own work for one record: parse, format, one logging call; with the argument 1,
// also the line kept for the fault history, as the client keeps it.
void BM_ForwardRecord(benchmark::State& state) {
    NimboLog::RecentLines recent;
    NimboLog::RecentLines* keep = state.range(0) != 0 ? &recent : nullptr;
    __android_log_set_logger([](const struct __android_logger_data*, const char*) {});
    uint8_t record[NimboLog::kRecordSize] = {};
    const char payload[] = "\x04nimbo_isp\0frame 1234 done in 3.2 ms";
    const uint16_t length = sizeof(payload);
    record[4] = 100;  // seconds
    memcpy(record + 24, &length, 2);
    memcpy(record + NimboLog::kPayloadOffset, payload, sizeof(payload));
    const uint64_t before = tAllocations;
    for (auto _ : state) {
        benchmark::DoNotOptimize(NimboLog::forwardRecord(record, sizeof(record), keep));
    }
    state.counters["allocs_per_record"] =
            static_cast<double>(tAllocations - before) / std::max<int64_t>(1, state.iterations());
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_ForwardRecord)->Arg(0)->Arg(1);

}  // namespace

BENCHMARK_MAIN();
