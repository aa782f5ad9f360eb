// Power-control costs against the in-process coprocessor simulator with instant transitions:
// suspend/resume cycles through the power controller and single clock-mode switches.

#include <android-base/logging.h>
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <filesystem>
#include <memory>
#include <string>

#include "NimboPowerKite.h"
#include "nimbo_sim/Simulator.h"

namespace {

using android::NimboPowerKite::NimboPowerKite;
using namespace android::NimboPowerKite::NimboClockControl;

// A simulator in a fresh device root with zero-time transitions, and an open, powered controller.
class Setup {
  public:
    Setup() {
        // Per-operation log lines would measure the terminal, not the controller.
        android::base::SetMinimumLogSeverity(android::base::WARNING);
        std::string pattern =
                (std::filesystem::temp_directory_path() / "bench_power.XXXXXX").string();
        mRoot = mkdtemp(pattern.data()) != nullptr ? pattern : "";
        setenv("DEVICE_ROOT", mRoot.c_str(), 1);
        mSim.chip().setTransitionTime(std::chrono::milliseconds(0));
        mOk = mSim.start() == 0 && mKite.open() == 0 && mKite.powerOn() == 0;
    }
    ~Setup() {
        mKite.powerOff();
        mKite.close();
        mSim.stop();
        std::error_code ignored;
        if (!mRoot.empty()) std::filesystem::remove_all(mRoot, ignored);
    }
    bool ok() const { return mOk; }
    NimboPowerKite& kite() { return mKite; }

  private:
    std::string mRoot;
    nimbo_sim::Simulator mSim;
    NimboPowerKite mKite;
    bool mOk = false;
};

void BM_SuspendResumeCycle(benchmark::State& state) {
    Setup setup;
    if (!setup.ok()) {
        state.SkipWithError("cannot start the simulator");
        return;
    }
    for (auto _ : state) {
        if (setup.kite().suspend() != 0 || setup.kite().resume() != 0) {
            state.SkipWithError("suspend/resume failed");
            break;
        }
    }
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
    for (auto _ : state) {
        low = !low;
        if (setup.kite().setClockMode(low ? Lower : Functional) != 0) {
            state.SkipWithError("clock switch failed");
            break;
        }
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_ClockSwitch)->UseRealTime()->MinTime(1.0);

}  // namespace

BENCHMARK_MAIN();
