// Power-control costs against the in-process coprocessor simulator with instant transitions:
// suspend/resume cycles through the power controller and single clock-mode switches, with the
// context switches each costs, next to the cost of the exchanges a cycle is made of, measured in
// the same run:
//
//   driver exchange   one read-state request of the state device, answered by the driver;
//   channel exchange  one ClockRequest on the system-control channel answered by its
//                     ClockResponse, which the channel's receiving thread hands to the caller
//                     waiting for it (the shape the power controller uses).
//
// A cycle needs 6 driver exchanges (read, set and wait for the state, in suspend and in resume)
// and 3 on the channel (the suspend request, the reopening of the channel, the clock switch to
// Functional): its floor.

#include <android-base/logging.h>
#include <benchmark/benchmark.h>
#include <dirent.h>
#include <sys/resource.h>

#include <chrono>
#include <condition_variable>
#include <fstream>
#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "NimboChannels.h"
#include "NimboPowerKite.h"
#include "NimboStateManager.h"
#include "bench_common/BenchProcesses.h"
#include "nimbo/Comm.h"
#include "nimbo_sim/Simulator.h"
#include "nimbomanager.pb.h"

namespace {

using android::NimboPowerKite::NimboPowerKite;
using android::NimboPowerKite::NimboStateManager;
using namespace android::NimboPowerKite::NimboClockControl;
namespace SysCtrl = NimboChannels::SysCtrl;

constexpr int kDriverExchangesPerCycle = 6;
constexpr int kChannelExchangesPerCycle = 3;
// Exchanges timed for each floor figure.
constexpr int kFloorSamples = 2000;

// A simulator in a fresh device root with zero-time transitions, and an open, powered controller.
// The benchmarks take one argument, "driver_in_process": 1 or 0 (see Setup).
class Setup {
  public:
    // |inProcess|: the simulated driver serves this process's requests on the calling thread, as
    // the kernel serves an ioctl; otherwise on its own thread over the node's socket, as it serves
    // a caller in another process (the manager daemon's, say).
    explicit Setup(bool inProcess) : mRoot("bench_power") {
        // Per-operation log lines would measure the terminal, not the controller.
        android::base::SetMinimumLogSeverity(android::base::WARNING);
        mSim.setServeInProcess(inProcess);
        mSim.chip().setTransitionTime(std::chrono::milliseconds(0));
        mOk = mSim.start() == 0 && mKite.open() == 0 && mKite.powerOn() == 0;
    }
    ~Setup() {
        mKite.powerOff();
        mKite.close();
        mSim.stop();
    }
    bool ok() const { return mOk; }
    NimboPowerKite& kite() { return mKite; }

  private:
    bench_common::ScopedDeviceRoot mRoot;
    nimbo_sim::Simulator mSim;
    NimboPowerKite mKite;
    bool mOk = false;
};

// Context switches, voluntary and involuntary, of the whole process (the controller, its channel
// and listener threads and the in-process simulator's threads) and of the calling thread.
// Voluntary ones alone are the hand-offs (a thread waiting for another); involuntary ones come
// from the machine's load.
struct Switches {
    long process = 0;
    long thread = 0;
    long voluntary = 0;
    static Switches Now() {
        rusage self{}, thread{};
        getrusage(RUSAGE_SELF, &self);
        getrusage(RUSAGE_THREAD, &thread);
        return {self.ru_nvcsw + self.ru_nivcsw, thread.ru_nvcsw + thread.ru_nivcsw, self.ru_nvcsw};
    }
};

// Context switches of each live thread of the process, summed by thread name.
std::map<std::string, long> ThreadSwitches() {
    std::map<std::string, long> byName;
    DIR* dir = opendir("/proc/self/task");
    if (dir == nullptr) return byName;
    while (dirent* entry = readdir(dir)) {
        if (entry->d_name[0] == '.') continue;
        const std::string task = std::string("/proc/self/task/") + entry->d_name;
        std::string name;
        std::getline(std::ifstream(task + "/comm"), name);
        std::ifstream status(task + "/status");
        long total = 0;
        for (std::string line; std::getline(status, line);) {
            if (line.rfind("voluntary_ctxt_switches:", 0) == 0 ||
                line.rfind("nonvoluntary_ctxt_switches:", 0) == 0) {
                total += std::stol(line.substr(line.find(':') + 1));
            }
        }
        byName[name] += total;
    }
    closedir(dir);
    return byName;
}

void ReportSwitches(benchmark::State& state, const Switches& before) {
    const Switches after = Switches::Now();
    state.counters["ctxsw/iter"] =
            benchmark::Counter(static_cast<double>(after.process - before.process),
                               benchmark::Counter::kAvgIterations);
    state.counters["caller_ctxsw/iter"] = benchmark::Counter(
            static_cast<double>(after.thread - before.thread), benchmark::Counter::kAvgIterations);
}

// Process-wide context switches per call of |exchange| over |count| calls, all and voluntary;
// negative on failure.
struct PerCall {
    double all = -1;
    double voluntary = -1;
};
template <typename Exchange>
PerCall SwitchesPer(int count, Exchange exchange) {
    const Switches before = Switches::Now();
    for (int i = 0; i < count; ++i) {
        if (!exchange()) return {};
    }
    const Switches after = Switches::Now();
    return {static_cast<double>(after.process - before.process) / count,
            static_cast<double>(after.voluntary - before.voluntary) / count};
}

// A second system-control connection that switches the clock the way the controller does: send
// the request, wait for the reply that the receiving thread hands over.
class ChannelExchange {
  public:
    ChannelExchange() : mComm(nimbo::Comm::Create(0)) {
        mHandler = std::make_unique<nimbo::FunctionHandler>([this](const nimbo::Message&) {
            {
                std::lock_guard<std::mutex> guard(mLock);
                mReplied = true;
            }
            mCond.notify_one();
        });
        mComm->registerHandler(SysCtrl::kClockHandler, mHandler.get());
        mOk = mComm->open(SysCtrl::kChannel, 500) == 0 && mComm->startReceiving() == 0;
    }
    ~ChannelExchange() { mComm->close(); }
    bool ok() const { return mOk; }

    // One clock switch, alternating between Lower and Functional; false on failure.
    bool operator()() {
        mLow = !mLow;
        NimboManagerService::ClockRequest request;
        request.set_mode(mLow ? NimboManagerService::Lower : NimboManagerService::Functional);
        request.set_apply(true);
        const std::string bytes = request.SerializeAsString();
        std::unique_lock<std::mutex> guard(mLock);
        mReplied = false;
        if (mComm->send(SysCtrl::kClockHandler, bytes.data(), bytes.size(), nullptr, 2000) != 0) {
            return false;
        }
        return mCond.wait_for(guard, std::chrono::seconds(2), [this] { return mReplied; });
    }

  private:
    std::unique_ptr<nimbo::Comm> mComm;
    std::unique_ptr<nimbo::FunctionHandler> mHandler;
    std::mutex mLock;
    std::condition_variable mCond;
    bool mReplied = false;
    bool mLow = false;
    bool mOk = false;
};

void BM_SuspendResumeCycle(benchmark::State& state) {
    Setup setup(state.range(0) != 0);
    NimboStateManager device;
    if (!setup.ok() || device.open() != 0) {
        state.SkipWithError("cannot start the simulator");
        return;
    }
    // The floor's parts, measured in this run before the cycles.
    const PerCall driver = SwitchesPer(kFloorSamples, [&] {
        NimboStateManager::State current;
        return device.getState(&current) == 0;
    });
    PerCall channel;
    {
        ChannelExchange exchange;
        if (exchange.ok()) channel = SwitchesPer(kFloorSamples, [&] { return exchange(); });
    }
    if (driver.all < 0 || channel.all < 0) {
        state.SkipWithError("cannot measure the floor's exchanges");
        return;
    }
    // The chip is back in Functional, where the controller left it.
    const auto threadsBefore = ThreadSwitches();
    const Switches before = Switches::Now();
    for (auto _ : state) {
        if (setup.kite().suspend() != 0 || setup.kite().resume() != 0) {
            state.SkipWithError("suspend/resume failed");
            break;
        }
    }
    const Switches after = Switches::Now();
    const double cycles = static_cast<double>(state.iterations());
    const double cycle = (after.process - before.process) / cycles;
    const double voluntary = (after.voluntary - before.voluntary) / cycles;
    ReportSwitches(state, before);
    const double floor =
            kDriverExchangesPerCycle * driver.all + kChannelExchangesPerCycle * channel.all;
    const double voluntaryFloor = kDriverExchangesPerCycle * driver.voluntary +
                                  kChannelExchangesPerCycle * channel.voluntary;
    state.counters["driver_xchg_ctxsw"] = driver.all;
    state.counters["channel_xchg_ctxsw"] = channel.all;
    state.counters["floor_ctxsw"] = floor;
    state.counters["ctxsw_vs_floor"] = floor > 0 ? cycle / floor : 0;
    state.counters["vol_ctxsw/iter"] = voluntary;
    state.counters["vol_floor_ctxsw"] = voluntaryFloor;
    state.counters["vol_vs_floor"] = voluntaryFloor > 0 ? voluntary / voluntaryFloor : 0;
    // Where the switches of a cycle fall, by thread: the caller (the benchmark's main thread),
    // the channel's receiving thread ("channel receive") and the simulator's servers ("sim NODE").
    for (const auto& [name, count] : ThreadSwitches()) {
        auto it = threadsBefore.find(name);
        const long delta = count - (it == threadsBefore.end() ? 0 : it->second);
        if (delta == 0) continue;
        state.counters["thread[" + name + "]"] =
                benchmark::Counter(static_cast<double>(delta), benchmark::Counter::kAvgIterations);
    }
    state.SetItemsProcessed(state.iterations());
    state.SetLabel("items/s = cycles/s; floor = 6 driver + 3 channel exchanges");
}
BENCHMARK(BM_SuspendResumeCycle)
        ->ArgName("driver_in_process")
        ->Arg(1)
        ->Arg(0)
        ->UseRealTime()
        ->MinTime(2.0);

void BM_ClockSwitch(benchmark::State& state) {
    Setup setup(state.range(0) != 0);
    if (!setup.ok()) {
        state.SkipWithError("cannot start the simulator");
        return;
    }
    bool low = false;
    const Switches before = Switches::Now();
    for (auto _ : state) {
        low = !low;
        if (setup.kite().setClockMode(low ? Lower : Functional) != 0) {
            state.SkipWithError("clock switch failed");
            break;
        }
    }
    ReportSwitches(state, before);
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_ClockSwitch)
        ->ArgName("driver_in_process")
        ->Arg(1)
        ->Arg(0)
        ->UseRealTime()
        ->MinTime(1.0);

// Baseline: one read-state request of the driver, the smallest round trip to the simulator.
void BM_StateRequest(benchmark::State& state) {
    Setup setup(state.range(0) != 0);
    NimboStateManager device;
    if (!setup.ok() || device.open() != 0) {
        state.SkipWithError("cannot start the simulator");
        return;
    }
    const Switches before = Switches::Now();
    for (auto _ : state) {
        NimboStateManager::State current;
        if (device.getState(&current) != 0) {
            state.SkipWithError("read-state failed");
            break;
        }
    }
    ReportSwitches(state, before);
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_StateRequest)
        ->ArgName("driver_in_process")
        ->Arg(1)
        ->Arg(0)
        ->UseRealTime()
        ->MinTime(1.0);

}  // namespace

BENCHMARK_MAIN();
