// Round trips to a service in another process, each beside a raw Unix-domain socket request and
// reply of the same sizes in the same run: a ping, a ping while 900 idle connections of other
// processes sit on the service, a call with a string result, calls carrying 64 B, 4 KiB, 64 KiB
// and 1 MiB; then the two-way call throughput of the manager daemon with 1, 8 and 64 client
// processes. Compare the medians (items_per_second, calls_per_second). The sized calls carry their
// floor in their own figures: blocks of calls alternate with blocks of raw round trips of their
// sizes (floor_us, ratio_to_floor), and wakeups_per_call counts the times a thread of the caller
// or the service blocked and was woken (voluntary context switches) per call.
//
// The benchmarks are in CallBenchmarks.cpp and ManagerBenchmarks.cpp; this file starts what they
// call. Every process it starts dies with it (PR_SET_PDEATHSIG) and is reaped before it exits
// (BenchChildren.h).

#include <android-base/logging.h>
#include <benchmark/benchmark.h>
#include <hidl/HidlBinderSupport.h>
#include <hidl/HidlTransportSupport.h>
#include <hidl/ServiceManagement.h>
#include <stdlib.h>
#include <string.h>
#include <sys/wait.h>
#include <unistd.h>

#include <memory>
#include <string>

#include "BenchChildren.h"
#include "BenchPeers.h"
#include "SampleBattery.h"
#include "SinkService.h"
#include "bench_common/BenchProcesses.h"

using android::sp;
using android::hardware::Parcel;
using android::hidl::base::V1_0::IBase;
using vendor::vantor::vantor_battery::V1_0::Result;
namespace V1_1 = vendor::vantor::vantor_battery::V1_1;
using bench_hidl::AnyChildren;
using bench_hidl::BinDir;
using bench_hidl::ForkChild;
using bench_hidl::gPeers;
using bench_hidl::kHeader;
using bench_hidl::kSinkDescriptor;
using bench_hidl::RegisterSink;
using bench_hidl::Spawn;
using bench_hidl::WaitChild;
using vendor::vantor_vellumix::V1_0::IManagerService;

namespace bench_hidl {

BenchPeers gPeers;

}  // namespace bench_hidl

int main(int argc, char** argv) {
    if (argc == 4 && strcmp(argv[1], "--manager-client") == 0) {
        bench_hidl::ManagerClient(atoi(argv[2]), atoi(argv[3]));
    }
    if (argc == 4 && strcmp(argv[1], "--idle-client") == 0)
        bench_hidl::IdleClient(argv[2], atoi(argv[3]));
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
    const bench_common::ScopedDeviceRoot root("bench-hidl");
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;

    int status = 0;
    {
        // The peers are forked before this process starts any thread.
        gPeers.raw = std::make_unique<bench_common::RawEchoPeer>(Parcel::kMaxDataSize + kHeader);
        if (!gPeers.raw->ok()) return 1;

        gPeers.servicePid = ForkChild();
        if (gPeers.servicePid == 0) {
            android::hardware::configureRpcThreadpool(1, true);
            sp<sample::SampleBattery> battery = new sample::SampleBattery();
            if (battery->registerAsService("bench") != android::OK) _exit(1);
            if (!RegisterSink("bench")) _exit(1);
            android::hardware::joinRpcThreadpool();
        }
        // The manager daemon and its simulator, when they are there.
        std::string sim = BinDir() + "/nimbo_sim", daemon = BinDir() + "/nimbomanagerd";
        if (access(sim.c_str(), X_OK) == 0 && access(daemon.c_str(), X_OK) == 0) {
            Spawn({sim, "--transition-ms", "0"});
            // The daemon looks for the chip once: start it when the simulator answers.
            for (int i = 0; i < 100; ++i) {
                const int ctlStatus = WaitChild(Spawn({sim, "ctl", "status"}));
                if (WIFEXITED(ctlStatus) && WEXITSTATUS(ctlStatus) == 0) {
                    Spawn({daemon});
                    break;
                }
                usleep(50 * 1000);
            }
        }

        gPeers.battery = V1_1::IVantorBattery::getService("bench");
        sp<IBase> sink = android::hardware::details::getRawServiceInternal(kSinkDescriptor, "bench",
                                                                           true, false);
        if (gPeers.battery == nullptr || gPeers.battery->setChargingDeadline(600) != Result::OK ||
            sink == nullptr) {
            fprintf(stderr, "bench_hidl: the sample services did not come up\n");
            status = 1;
        } else {
            gPeers.sink = android::hardware::toBinder(sink);
            for (int i = 0; i < 100 && gPeers.manager == nullptr && AnyChildren(); ++i) {
                gPeers.manager = IManagerService::tryGetService();
                if (gPeers.manager == nullptr) usleep(100 * 1000);
            }
            benchmark::RunSpecifiedBenchmarks();
        }
        benchmark::Shutdown();
        gPeers.battery.clear();
        gPeers.sink.clear();
        gPeers.manager.clear();
        gPeers.raw.reset();
    }
    return status;
}
