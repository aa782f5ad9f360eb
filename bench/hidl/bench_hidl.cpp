// Round trips to a service in another process: a ping and a two-way call with a string result,
// each beside a raw Unix-domain socket request and reply of the same sizes, in the same run.
// Each benchmark reports wall-clock calls per second (items_per_second); compare the medians.

#include <android-base/logging.h>
#include <benchmark/benchmark.h>
#include <hidl/HidlTransportSupport.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vendor/vantor/vantor_battery/1.1/IVantorBattery.h>

#include <filesystem>
#include <string>
#include <vector>

#include "SampleBattery.h"

using android::sp;
using android::hardware::hidl_string;
using vendor::vantor::vantor_battery::V1_0::Result;
namespace V1_1 = vendor::vantor::vantor_battery::V1_1;

namespace {

// Wire sizes (message header included) of the two calls, request then reply. The header is 32
// bytes; the ping carries the base token, its reply the status; the stage call carries the 1.0
// token, its reply the status, the result, the string "adaptive" and the deadline.
constexpr size_t kHeader = 32;
constexpr size_t kPingRequest = kHeader + 4 + 32;  // "android.hidl.base@1.0::IBase" + NUL
constexpr size_t kPingReply = kHeader + 4;
constexpr size_t kStageRequest = kHeader + 4 + 52;  // the 1.0 descriptor + NUL, padded
constexpr size_t kStageReply = kHeader + 4 + 4 + 16 + 12 + 4;

int gRawSocket = -1;
pid_t gRawServer = -1;
pid_t gHidlServer = -1;
sp<V1_1::IVantorBattery> gBattery;

bool readFully(int fd, uint8_t* buf, size_t size) {
    while (size > 0) {
        ssize_t n = read(fd, buf, size);
        if (n <= 0) return false;
        buf += n;
        size -= static_cast<size_t>(n);
    }
    return true;
}

bool writeFully(int fd, const uint8_t* buf, size_t size) {
    while (size > 0) {
        ssize_t n = write(fd, buf, size);
        if (n <= 0) return false;
        buf += n;
        size -= static_cast<size_t>(n);
    }
    return true;
}

// The raw peer: reads a 4-byte request size and reply size, then the request, and answers.
[[noreturn]] void rawServer(int fd) {
    std::vector<uint8_t> buf(4096);
    for (;;) {
        uint32_t sizes[2];
        if (!readFully(fd, reinterpret_cast<uint8_t*>(sizes), sizeof(sizes)) ||
            !readFully(fd, buf.data(), sizes[0]) || !writeFully(fd, buf.data(), sizes[1])) {
            _exit(0);
        }
    }
}

void rawRoundTrip(benchmark::State& state, size_t request, size_t reply) {
    std::vector<uint8_t> buf(4096);
    uint32_t sizes[2] = {static_cast<uint32_t>(request - sizeof(sizes)),
                         static_cast<uint32_t>(reply)};
    memcpy(buf.data(), sizes, sizeof(sizes));
    for (auto _ : state) {
        if (!writeFully(gRawSocket, buf.data(), request) ||
            !readFully(gRawSocket, buf.data() + 8, reply)) {
            state.SkipWithError("raw peer gone");
            break;
        }
    }
    state.SetItemsProcessed(state.iterations());
}

void BM_RawRoundTrip_PingSize(benchmark::State& state) {
    rawRoundTrip(state, kPingRequest, kPingReply);
}
BENCHMARK(BM_RawRoundTrip_PingSize)->Repetitions(5)->ReportAggregatesOnly(true)->UseRealTime();

void BM_HidlPing(benchmark::State& state) {
    for (auto _ : state) {
        if (!gBattery->ping().isOk()) {
            state.SkipWithError("ping failed");
            break;
        }
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_HidlPing)->Repetitions(5)->ReportAggregatesOnly(true)->UseRealTime();

void BM_RawRoundTrip_StageCallSize(benchmark::State& state) {
    rawRoundTrip(state, kStageRequest, kStageReply);
}
BENCHMARK(BM_RawRoundTrip_StageCallSize)->Repetitions(5)->ReportAggregatesOnly(true)->UseRealTime();

void BM_HidlGetChargingStageAndDeadline(benchmark::State& state) {
    size_t chars = 0;
    for (auto _ : state) {
        bool ok = gBattery->getChargingStageAndDeadline([&](Result, const hidl_string& stage,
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

}  // namespace

int main(int argc, char** argv) {
    android::base::SetMinimumLogSeverity(android::base::WARNING);
    std::string pattern = (std::filesystem::temp_directory_path() / "bench-hidl.XXXXXX").string();
    std::string root = mkdtemp(pattern.data());
    setenv("DEVICE_ROOT", root.c_str(), 1);

    // Both peers are forked before this process starts any thread.
    int sv[2];
    if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, sv) != 0) return 1;
    gRawServer = fork();
    if (gRawServer == 0) {
        close(sv[0]);
        rawServer(sv[1]);
    }
    close(sv[1]);
    gRawSocket = sv[0];

    gHidlServer = fork();
    if (gHidlServer == 0) {
        android::hardware::configureRpcThreadpool(1, true);
        sp<sample::SampleBattery> battery = new sample::SampleBattery();
        if (battery->registerAsService("bench") != android::OK) _exit(1);
        android::hardware::joinRpcThreadpool();
    }
    gBattery = V1_1::IVantorBattery::getService("bench");
    if (gBattery == nullptr || gBattery->setChargingDeadline(600) != Result::OK) return 1;

    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();

    gBattery.clear();
    kill(gHidlServer, SIGKILL);
    close(gRawSocket);
    waitpid(gHidlServer, nullptr, 0);
    waitpid(gRawServer, nullptr, 0);
    std::filesystem::remove_all(root);
    return 0;
}
