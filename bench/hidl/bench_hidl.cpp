// Round trips to a service in another process, each beside a raw Unix-domain socket request and
// reply of the same sizes in the same run: a ping, a ping while 900 idle connections of other
// processes sit on the service, a call with a string result, calls carrying 64 B, 4 KiB, 64 KiB
// and 1 MiB; then the two-way call throughput of the manager daemon with 1, 8 and 64 client
// processes. Compare the medians (items_per_second, calls_per_second). The sized calls carry their
// floor in their own figures: blocks of calls alternate with blocks of raw round trips of their
// sizes (floor_us, ratio_to_floor), and wakeups_per_call counts the times a thread of the caller
// or the service blocked and was woken (voluntary context switches) per call.
//
// Every process it starts dies with it (PR_SET_PDEATHSIG) and is reaped before it exits.

#include <android-base/file.h>
#include <android-base/logging.h>
#include <android/hidl/base/1.0/BnHwBase.h>
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <hidl/HidlBinderSupport.h>
#include <hidl/HidlTransportSupport.h>
#include <hidl/ServiceManagement.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vendor/vantor/vantor_battery/1.1/IVantorBattery.h>
#include <vendor/vantor_vellumix/1.0/IManagerService.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "SampleBattery.h"
#include "bench_common/BenchProcesses.h"
#include "bench_common/Floor.h"

using android::sp;
using android::status_t;
using android::hardware::hidl_string;
using android::hardware::hidl_vec;
using android::hardware::IBinder;
using android::hardware::Parcel;
using android::hardware::Return;
using android::hidl::base::V1_0::IBase;
using vendor::vantor::vantor_battery::V1_0::Result;
namespace V1_1 = vendor::vantor::vantor_battery::V1_1;
using vendor::vantor_vellumix::V1_0::IManagerService;

namespace {

// Wire sizes (message header included) of the calls, request then reply. The header is 32
// bytes; the ping carries the base token, its reply the status; the stage call carries the 1.0
// token, its reply the status, the result, the string "adaptive" and the deadline.
constexpr size_t kHeader = 32;
constexpr size_t kPingRequest = kHeader + 4 + 32;  // "android.hidl.base@1.0::IBase" + NUL
constexpr size_t kPingReply = kHeader + 4;
constexpr size_t kStageRequest = kHeader + 4 + 52;  // the 1.0 descriptor + NUL, padded
constexpr size_t kStageReply = kHeader + 4 + 4 + 16 + 12 + 4;
// The sink call: the token, a buffer header and the bytes; the reply is the status.
constexpr const char* kSinkDescriptor = "bench.sink@1.0::ISink";
constexpr size_t kSinkToken = 4 + 24;  // "bench.sink@1.0::ISink" + NUL, padded
constexpr uint32_t kSinkCode = 1;
constexpr size_t kMaxPayload = Parcel::kMaxDataSize - kSinkToken - Parcel::kBufferHeaderSize;

struct Children {
    std::vector<pid_t> pids;
    ~Children() {
        for (pid_t pid : pids) kill(pid, SIGKILL);
        for (pid_t pid : pids) waitpid(pid, nullptr, 0);
    }
};

Children gChildren;
std::string gRoot;
std::string gBinDir;
// The floor: raw round trips of the calls' wire sizes to an echo process.
std::unique_ptr<bench_common::RawEchoPeer> gRawPeer;
pid_t gServicePid = -1;  // the process of the sample services and the sink
sp<V1_1::IVantorBattery> gBattery;
sp<IBinder> gSink;
sp<IManagerService> gManager;

// Forks a child that dies with this process.
pid_t forkChild() {
    pid_t parent = getpid();
    pid_t pid = fork();
    if (pid == 0) {
        prctl(PR_SET_PDEATHSIG, SIGKILL);
        if (getppid() != parent) _exit(1);
        return 0;
    }
    if (pid > 0) gChildren.pids.push_back(pid);
    return pid;
}

pid_t spawn(const std::vector<std::string>& args) {
    pid_t pid = forkChild();
    if (pid == 0) {
        std::vector<char*> argv;
        for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        int null = open("/dev/null", O_WRONLY | O_CLOEXEC);
        dup2(null, STDOUT_FILENO);
        dup2(null, STDERR_FILENO);
        execv(argv[0], argv.data());
        _exit(127);
    }
    return pid;
}

// Starts this program afresh with |args| (the binder state of this process is not inherited),
// the descriptors |keep| left open in it.
pid_t spawnSelf(const std::vector<std::string>& args, const std::vector<int>& keep) {
    std::vector<std::string> all{gBinDir + "/bench_hidl"};
    all.insert(all.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (auto& a : all) argv.push_back(a.data());
    argv.push_back(nullptr);
    pid_t pid = forkChild();
    if (pid == 0) {
        for (int fd : keep) fcntl(fd, F_SETFD, 0);
        execv(argv[0], argv.data());
        _exit(127);
    }
    return pid;
}

// Waits for |pids|, children that are ending, and forgets them.
void reap(const std::vector<pid_t>& pids) {
    for (pid_t pid : pids) waitpid(pid, nullptr, 0);
    auto& all = gChildren.pids;
    for (pid_t pid : pids) all.erase(std::remove(all.begin(), all.end(), pid), all.end());
}

void rawRoundTrip(benchmark::State& state, size_t request, size_t reply) {
    for (auto _ : state) {
        if (!gRawPeer->roundTrip(request, reply)) {
            state.SkipWithError("raw peer gone");
            break;
        }
    }
    state.SetItemsProcessed(state.iterations());
    state.SetBytesProcessed(state.iterations() * request);
}

// A service that takes a buffer and answers with the status alone.
struct ISink : public IBase {
    Return<void> interfaceChain(interfaceChain_cb cb) override {
        cb(hidl_vec<hidl_string>{kSinkDescriptor, IBase::descriptor});
        return android::hardware::Void();
    }
    Return<void> interfaceDescriptor(interfaceDescriptor_cb cb) override {
        cb(kSinkDescriptor);
        return android::hardware::Void();
    }
};

struct BnHwSink : public android::hidl::base::V1_0::BnHwBase {
    explicit BnHwSink(const sp<IBase>& impl) : BnHwBase(impl, "bench.sink@1.0", "ISink") {}
    status_t onTransact(uint32_t code, const Parcel& data, Parcel* reply, uint32_t flags,
                        android::hardware::TransactCallback cb) override {
        if (code != kSinkCode) return BnHwBase::onTransact(code, data, reply, flags, cb);
        if (!data.enforceInterface(kSinkDescriptor)) return android::BAD_TYPE;
        uint32_t size;
        const void* bytes;
        status_t err = data.readBufferHeader(&size);
        if (err == android::OK) err = data.readEmbeddedBytes(size, &bytes);
        if (err != android::OK) return err;
        android::hardware::writeToParcel(android::hardware::Status::ok(), reply);
        cb(*reply);
        return android::OK;
    }
};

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

// Processes that each hold |kIdlePerProcess| connections to an endpoint and never send on them
// (under the 64 a process may hold; 900 in all, under the service's 1024 descriptors): the
// service's poll loop must not pay for them on every call.
constexpr int kIdleProcesses = 15;
constexpr int kIdlePerProcess = 60;

[[noreturn]] void idleClient(const std::string& endpoint, int readyFd) {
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

void BM_HidlPing_IdleConnections(benchmark::State& state) {
    const std::string endpoint = android::hardware::toBinder(gBattery)->remoteBinder()->endpoint();
    int ready[2];
    if (pipe2(ready, O_CLOEXEC) != 0) {
        state.SkipWithError("pipe");
        return;
    }
    std::vector<pid_t> pids;
    for (int i = 0; i < kIdleProcesses; ++i) {
        pids.push_back(
                spawnSelf({"--idle-client", endpoint, std::to_string(ready[1])}, {ready[1]}));
    }
    close(ready[1]);
    char byte;
    int connected = 0;
    while (connected < kIdleProcesses && read(ready[0], &byte, 1) == 1) connected++;
    close(ready[0]);
    for (auto _ : state) {
        if (connected != kIdleProcesses || !gBattery->ping().isOk()) {
            state.SkipWithError("idle clients or ping failed");
            break;
        }
    }
    state.SetItemsProcessed(state.iterations());
    state.counters["idle_connections"] = connected * kIdlePerProcess;
    for (pid_t pid : pids) kill(pid, SIGKILL);
    reap(pids);
}
BENCHMARK(BM_HidlPing_IdleConnections)->Repetitions(5)->ReportAggregatesOnly(true)->UseRealTime();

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

// The payload of the sized calls: 64 B, 4 KiB, 64 KiB and 1 MiB less the call's own framing.
size_t payloadOf(int64_t size) {
    return std::min<size_t>(static_cast<size_t>(size), kMaxPayload);
}

void BM_RawRoundTrip_Sized(benchmark::State& state) {
    size_t payload = payloadOf(state.range(0));
    rawRoundTrip(state, kHeader + kSinkToken + Parcel::kBufferHeaderSize + payload, kPingReply);
}
BENCHMARK(BM_RawRoundTrip_Sized)
        ->Arg(64)
        ->Arg(4 << 10)
        ->Arg(64 << 10)
        ->Arg(1 << 20)
        ->Repetitions(5)
        ->ReportAggregatesOnly(true)
        ->UseRealTime();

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
                android::hardware::details::callRemote(gSink.get(), kSinkCode, data, &reply);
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
        for (int i = 0; i < kBlock && ok; ++i) ok = gRawPeer->roundTrip(rawRequest, kPingReply);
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
    const uint64_t wakeups =
            bench_common::VoluntarySwitches(self) + bench_common::VoluntarySwitches(gServicePid);
    const uint64_t clientNs = bench_common::CpuNanoseconds(self);
    const uint64_t serviceNs = bench_common::CpuNanoseconds(gServicePid);
    for (int i = 0; i < kCountedCalls; ++i) {
        if (!call()) return;
    }
    state.counters["wakeups_per_call"] =
            static_cast<double>(bench_common::VoluntarySwitches(self) +
                                bench_common::VoluntarySwitches(gServicePid) - wakeups) /
            kCountedCalls;
    const double clientUs =
            static_cast<double>(bench_common::CpuNanoseconds(self) - clientNs) / 1e3;
    state.counters["client_cpu_us_per_call"] = clientUs / kCountedCalls;
    state.counters["service_cpu_us_per_call"] =
            static_cast<double>(bench_common::CpuNanoseconds(gServicePid) - serviceNs) / 1e3 /
            kCountedCalls;
}
BENCHMARK(BM_HidlCall_Sized)
        ->Arg(64)
        ->Arg(4 << 10)
        ->Arg(64 << 10)
        ->Arg(1 << 20)
        ->Repetitions(5)
        ->ReportAggregatesOnly(true)
        ->UseManualTime();

// N client processes call the manager (stopService of a service never started: the manager lock
// and a reply, nothing sent to the chip) for a second each; calls per second of them all.
constexpr std::chrono::milliseconds kClientRun(1000);

[[noreturn]] void managerClient(int startFd, int resultFd) {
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

void BM_ManagerCallThroughput(benchmark::State& state) {
    if (gManager == nullptr) {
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
            pids.push_back(spawnSelf(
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
        reap(pids);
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

int main(int argc, char** argv) {
    if (argc == 4 && strcmp(argv[1], "--manager-client") == 0) {
        managerClient(atoi(argv[2]), atoi(argv[3]));
    }
    if (argc == 4 && strcmp(argv[1], "--idle-client") == 0) idleClient(argv[2], atoi(argv[3]));
    if (bench_common::WantsHelp(argc, argv)) {
        printf("usage: bench_hidl [google-benchmark flags]\n"
               "Round trips of the hardware-binder runtime beside raw Unix-socket round trips of\n"
               "the same sizes, and the manager daemon's call throughput with 1, 8 and 64 client\n"
               "processes (nimbo_sim and nimbomanagerd are taken from the bench's folder).\n"
               "The sized calls print their raw round trip of the same run (floor_us), the call\n"
               "over it (ratio_to_floor), and wake-ups and CPU time a call. Run it unpinned and\n"
               "with taskset -c 0; each figure is the median of 5 repetitions.\n\n");
        benchmark::Initialize(&argc, argv);  // prints the flags and exits; nothing runs yet
        return 0;
    }
    android::base::SetMinimumLogSeverity(android::base::WARNING);
    gBinDir = std::filesystem::canonical("/proc/self/exe").parent_path().string();
    std::string pattern = (std::filesystem::temp_directory_path() / "bench-hidl.XXXXXX").string();
    gRoot = mkdtemp(pattern.data());
    setenv("DEVICE_ROOT", gRoot.c_str(), 1);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) {
        std::filesystem::remove_all(gRoot);
        return 1;
    }

    int status = 0;
    {
        // The peers are forked before this process starts any thread.
        gRawPeer = std::make_unique<bench_common::RawEchoPeer>(Parcel::kMaxDataSize + kHeader);
        if (!gRawPeer->ok()) return 1;

        gServicePid = forkChild();
        if (gServicePid == 0) {
            android::hardware::configureRpcThreadpool(1, true);
            sp<sample::SampleBattery> battery = new sample::SampleBattery();
            if (battery->registerAsService("bench") != android::OK) _exit(1);
            android::hardware::details::gBnConstructorMap().set(
                    kSinkDescriptor, [](void* impl) -> sp<IBinder> {
                        return new BnHwSink(static_cast<IBase*>(impl));
                    });
            sp<IBase> sink = new ISink();
            if (android::hardware::details::registerAsServiceInternal(sink, "bench") !=
                android::OK) {
                _exit(1);
            }
            android::hardware::joinRpcThreadpool();
        }
        // The manager daemon and its simulator, when they are there.
        std::string sim = gBinDir + "/nimbo_sim", daemon = gBinDir + "/nimbomanagerd";
        if (access(sim.c_str(), X_OK) == 0 && access(daemon.c_str(), X_OK) == 0) {
            spawn({sim, "--transition-ms", "0"});
            // The daemon looks for the chip once: start it when the simulator answers.
            for (int i = 0; i < 100; ++i) {
                pid_t ctl = spawn({sim, "ctl", "status"});
                int ctlStatus = -1;
                waitpid(ctl, &ctlStatus, 0);
                auto& all = gChildren.pids;
                all.erase(std::remove(all.begin(), all.end(), ctl), all.end());
                if (WIFEXITED(ctlStatus) && WEXITSTATUS(ctlStatus) == 0) {
                    spawn({daemon});
                    break;
                }
                usleep(50 * 1000);
            }
        }

        gBattery = V1_1::IVantorBattery::getService("bench");
        sp<IBase> sink = android::hardware::details::getRawServiceInternal(kSinkDescriptor, "bench",
                                                                           true, false);
        if (gBattery == nullptr || gBattery->setChargingDeadline(600) != Result::OK ||
            sink == nullptr) {
            fprintf(stderr, "bench_hidl: the sample services did not come up\n");
            status = 1;
        } else {
            gSink = android::hardware::toBinder(sink);
            for (int i = 0; i < 100 && gManager == nullptr && !gChildren.pids.empty(); ++i) {
                gManager = IManagerService::tryGetService();
                if (gManager == nullptr) usleep(100 * 1000);
            }
            benchmark::RunSpecifiedBenchmarks();
        }
        benchmark::Shutdown();
        gBattery.clear();
        gSink.clear();
        gManager.clear();
        gRawPeer.reset();
    }
    std::filesystem::remove_all(gRoot);
    return status;
}
