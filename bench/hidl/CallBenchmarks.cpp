// Round trips to a service in another process, each beside a raw Unix-domain socket request and
// reply of the same sizes in the same run: a ping, a ping while 900 idle connections of other
// processes sit on the service, a call with a string result, and calls carrying 64 B to 1 MiB.

#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <hidl/HidlBinderSupport.h>
#include <hidl/HidlTransportSupport.h>
#include <signal.h>
#include <string.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <vector>

#include "BenchChildren.h"
#include "BenchPeers.h"
#include "bench_common/BenchProcesses.h"

namespace bench_hidl {

using android::hardware::hidl_string;
using android::hardware::Parcel;
using vendor::vantor::vantor_battery::V1_0::Result;

namespace {

void rawRoundTrip(benchmark::State& state, size_t request, size_t reply) {
    for (auto _ : state) {
        if (!gPeers.raw->roundTrip(request, reply)) {
            state.SkipWithError("raw peer gone");
            break;
        }
    }
    state.SetItemsProcessed(state.iterations());
    state.SetBytesProcessed(state.iterations() * request);
}

void BM_RawRoundTrip_PingSize(benchmark::State& state) {
    rawRoundTrip(state, kPingRequest, kPingReply);
}
BENCHMARK(BM_RawRoundTrip_PingSize)->Repetitions(5)->ReportAggregatesOnly(true)->UseRealTime();

void BM_HidlPing(benchmark::State& state) {
    for (auto _ : state) {
        if (!gPeers.battery->ping().isOk()) {
            state.SkipWithError("ping failed");
            break;
        }
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_HidlPing)->Repetitions(5)->ReportAggregatesOnly(true)->UseRealTime();

}  // namespace

// Processes that each hold |kIdlePerProcess| connections to an endpoint and never send on them
// (under the 64 a process may hold; 900 in all, under the service's 1024 descriptors): the
// service's poll loop must not pay for them on every call.
constexpr int kIdleProcesses = 15;
constexpr int kIdlePerProcess = 60;

[[noreturn]] void IdleClient(const std::string& endpoint, int readyFd) {
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    memcpy(addr.sun_path + 1, endpoint.data(),
           std::min(endpoint.size(), sizeof(addr.sun_path) - 1));
    const socklen_t len = offsetof(sockaddr_un, sun_path) + 1 + endpoint.size();
    for (int i = 0; i < kIdlePerProcess; ++i) {
        int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);  // held until this process dies
        if (fd < 0 || connect(fd, reinterpret_cast<sockaddr*>(&addr), len) != 0) _exit(1);
    }
    char ready = 1;
    if (write(readyFd, &ready, 1) != 1) _exit(1);
    pause();
    _exit(0);
}

namespace {

void BM_HidlPing_IdleConnections(benchmark::State& state) {
    const std::string endpoint =
            android::hardware::toBinder(gPeers.battery)->remoteBinder()->endpoint();
    int ready[2];
    if (pipe2(ready, O_CLOEXEC) != 0) {
        state.SkipWithError("pipe");
        return;
    }
    std::vector<pid_t> pids;
    for (int i = 0; i < kIdleProcesses; ++i) {
        pids.push_back(
                SpawnSelf({"--idle-client", endpoint, std::to_string(ready[1])}, {ready[1]}));
    }
    close(ready[1]);
    char byte;
    int connected = 0;
    while (connected < kIdleProcesses && read(ready[0], &byte, 1) == 1) connected++;
    close(ready[0]);
    for (auto _ : state) {
        if (connected != kIdleProcesses || !gPeers.battery->ping().isOk()) {
            state.SkipWithError("idle clients or ping failed");
            break;
        }
    }
    state.SetItemsProcessed(state.iterations());
    state.counters["idle_connections"] = connected * kIdlePerProcess;
    for (pid_t pid : pids) kill(pid, SIGKILL);
    Reap(pids);
}
BENCHMARK(BM_HidlPing_IdleConnections)->Repetitions(5)->ReportAggregatesOnly(true)->UseRealTime();

void BM_RawRoundTrip_StageCallSize(benchmark::State& state) {
    rawRoundTrip(state, kStageRequest, kStageReply);
}
BENCHMARK(BM_RawRoundTrip_StageCallSize)->Repetitions(5)->ReportAggregatesOnly(true)->UseRealTime();

void BM_HidlGetChargingStageAndDeadline(benchmark::State& state) {
    size_t chars = 0;
    for (auto _ : state) {
        bool ok = gPeers.battery
                          ->getChargingStageAndDeadline([&](Result, const hidl_string& stage,
                                                            int32_t) { chars += stage.size(); })
                          .isOk();
        if (!ok) {
            state.SkipWithError("call failed");
            break;
        }
    }
    benchmark::DoNotOptimize(chars);
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_HidlGetChargingStageAndDeadline)
        ->Repetitions(5)
        ->ReportAggregatesOnly(true)
        ->UseRealTime();

// The sizes of the sized calls and of their raw round trips, each figure the median of five.
void SizedRuns(benchmark::internal::Benchmark* benchmark) {
    benchmark->Arg(64)->Arg(4 << 10)->Arg(64 << 10)->Arg(1 << 20)->Repetitions(5);
    benchmark->ReportAggregatesOnly(true);
}

// The payload of the sized calls: 64 B, 4 KiB, 64 KiB and 1 MiB less the call's own framing.
size_t payloadOf(int64_t size) {
    return std::min<size_t>(static_cast<size_t>(size), kMaxPayload);
}

void BM_RawRoundTrip_Sized(benchmark::State& state) {
    size_t payload = payloadOf(state.range(0));
    rawRoundTrip(state, kHeader + kSinkToken + Parcel::kBufferHeaderSize + payload, kPingReply);
}
BENCHMARK(BM_RawRoundTrip_Sized)->Apply(SizedRuns)->UseRealTime();

// Every 32 calls are followed (untimed) by 32 raw round trips of the same wire sizes, timed on
// their own: the two alternate, so load from elsewhere falls on both alike, and ratio_to_floor
// compares them from the same run. wakeups_per_call counts the voluntary context switches of this
// process and of the service, and client_ and service_cpu_us_per_call the CPU time each spent,
// over calls of their own after the timed ones.
void BM_HidlCall_Sized(benchmark::State& state) {
    using Clock = std::chrono::steady_clock;
    std::vector<uint8_t> payload(payloadOf(state.range(0)), 0x5a);
    const size_t rawRequest = kHeader + kSinkToken + Parcel::kBufferHeaderSize + payload.size();
    size_t wire = 0;
    auto call = [&] {
        Parcel data;
        data.writeInterfaceToken(kSinkDescriptor);
        data.writeBufferHeader(static_cast<uint32_t>(payload.size()));
        data.writeEmbeddedBytesNoCopy(payload.data(), payload.size());
        wire = kHeader + data.dataSize();
        Parcel reply;
        android::hardware::Status status =
                android::hardware::details::callRemote(gPeers.sink.get(), kSinkCode, data, &reply);
        if (!status.isOk()) state.SkipWithError(("call failed: " + status.description()).c_str());
        return status.isOk();
    };
    // The floor is measured in blocks between blocks of calls rather than call by call: a raw
    // round trip between two calls moves where the scheduler wakes the service next, and the
    // call would pay for the floor's measurement.
    constexpr int kBlock = 32;
    double callSeconds = 0, rawSeconds = 0;
    int64_t calls = 0, rawTrips = 0;
    for (auto _ : state) {
        const auto start = Clock::now();
        if (!call()) break;
        const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
        callSeconds += seconds;
        state.SetIterationTime(seconds);
        if (++calls % kBlock != 0) continue;
        const auto rawStart = Clock::now();
        bool ok = true;
        for (int i = 0; i < kBlock && ok; ++i) ok = gPeers.raw->roundTrip(rawRequest, kPingReply);
        if (!ok) {
            state.SkipWithError("raw peer gone");
            break;
        }
        rawSeconds += std::chrono::duration<double>(Clock::now() - rawStart).count();
        rawTrips += kBlock;
    }
    if (calls == 0) return;
    state.SetItemsProcessed(state.iterations());
    state.SetBytesProcessed(state.iterations() * wire);
    if (rawTrips > 0) {
        // Over the calls the floor was measured between.
        const double callUs = callSeconds * 1e6 / static_cast<double>(calls);
        const double floorUs = rawSeconds * 1e6 / static_cast<double>(rawTrips);
        state.counters["floor_us"] = floorUs;
        state.counters["ratio_to_floor"] = callUs / floorUs;
    }
    constexpr int kCountedCalls = 500;
    const pid_t self = getpid();
    const uint64_t wakeups = bench_common::VoluntarySwitches(self) +
                             bench_common::VoluntarySwitches(gPeers.servicePid);
    const uint64_t clientNs = bench_common::CpuNanoseconds(self);
    const uint64_t serviceNs = bench_common::CpuNanoseconds(gPeers.servicePid);
    for (int i = 0; i < kCountedCalls; ++i) {
        if (!call()) return;
    }
    state.counters["wakeups_per_call"] =
            static_cast<double>(bench_common::VoluntarySwitches(self) +
                                bench_common::VoluntarySwitches(gPeers.servicePid) - wakeups) /
            kCountedCalls;
    const double clientUs =
            static_cast<double>(bench_common::CpuNanoseconds(self) - clientNs) / 1e3;
    state.counters["client_cpu_us_per_call"] = clientUs / kCountedCalls;
    state.counters["service_cpu_us_per_call"] =
            static_cast<double>(bench_common::CpuNanoseconds(gPeers.servicePid) - serviceNs) / 1e3 /
            kCountedCalls;
}
BENCHMARK(BM_HidlCall_Sized)->Apply(SizedRuns)->UseManualTime();

}  // namespace

}  // namespace bench_hidl
