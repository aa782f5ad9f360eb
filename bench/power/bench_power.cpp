// Power-control costs against the in-process coprocessor simulator with instant transitions:
// suspend/resume cycles through the power controller and single clock-mode switches, with the
// context switches each costs, next to the baseline of one driver request.

#include <android-base/logging.h>
#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include <memory>
#include <string>

#include "NimboPowerKite.h"
#include "NimboStateManager.h"
#include "bench_common/BenchProcesses.h"
#include "nimbo_sim/Simulator.h"

namespace {

using android::NimboPowerKite::NimboPowerKite;
using namespace android::NimboPowerKite::NimboClockControl;

// A simulator in a fresh device root with zero-time transitions, and an open, powered controller.
class Setup {
  public:
    Setup() : mRoot("bench_power") {
        // Per-operation log lines would measure the terminal, not the controller.
        android::base::SetMinimumLogSeverity(android::base::WARNING);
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
struct Switches {
    long process = 0;
    long thread = 0;
    static Switches Now() {
        rusage self{}, thread{};
        getrusage(RUSAGE_SELF, &self);
        getrusage(RUSAGE_THREAD, &thread);
        return {self.ru_nvcsw + self.ru_nivcsw, thread.ru_nvcsw + thread.ru_nivcsw};
    }
};

void ReportSwitches(benchmark::State& state, const Switches& before) {
    const Switches after = Switches::Now();
    state.counters["ctxsw/iter"] =
            benchmark::Counter(static_cast<double>(after.process - before.process),
                               benchmark::Counter::kAvgIterations);
    state.counters["caller_ctxsw/iter"] = benchmark::Counter(
            static_cast<double>(after.thread - before.thread), benchmark::Counter::kAvgIterations);
}

void BM_SuspendResumeCycle(benchmark::State& state) {
    Setup setup;
    if (!setup.ok()) {
        state.SkipWithError("cannot start the simulator");
        return;
    }
    const Switches before = Switches::Now();
    for (auto _ : state) {
        if (setup.kite().suspend() != 0 || setup.kite().resume() != 0) {
            state.SkipWithError("suspend/resume failed");
            break;
        }
    }
    ReportSwitches(state, before);
    state.SetItemsProcessed(state.iterations());
    state.SetLabel("items/s = cycles/s");
}
BENCHMARK(BM_SuspendResumeCycle)->UseRealTime()->MinTime(2.0);

void BM_ClockSwitch(benchmark::State& state) {
    Setup setup;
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
BENCHMARK(BM_ClockSwitch)->UseRealTime()->MinTime(1.0);

// Baseline: one read-state request of the driver, the smallest round trip to the simulator.
void BM_StateRequest(benchmark::State& state) {
    Setup setup;
    android::NimboPowerKite::NimboStateManager device;
    if (!setup.ok() || device.open() != 0) {
        state.SkipWithError("cannot start the simulator");
        return;
    }
    const Switches before = Switches::Now();
    for (auto _ : state) {
        android::NimboPowerKite::NimboStateManager::State current;
        if (device.getState(&current) != 0) {
            state.SkipWithError("read-state failed");
            break;
        }
    }
    ReportSwitches(state, before);
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_StateRequest)->UseRealTime()->MinTime(1.0);

}  // namespace

BENCHMARK_MAIN();
