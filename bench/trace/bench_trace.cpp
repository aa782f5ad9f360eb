// The cost of a trace event to the thread that records it: with tracing off (a flag test), and
// on, into the host's trace buffer (formatting the line into the lock-free queue), from one
// thread and from two at once; and the writer thread's cost per line to append the queue to
// the file.

#include <benchmark/benchmark.h>
#include <cutils/properties.h>
#include <platform/CoprocessorTraceNames.h>
#include <platform/Trace.h>

#include <string>

#include "bench_common/BenchProcesses.h"

namespace {

using platform::kTraceTagCameraHal;

// Lines recorded between flushes: well below the queue's 4096, so no line is dropped and each
// is paid in full.
constexpr int kBatch = 1024;

// A fresh device root whose property enables tracing (or not); tracing off again afterwards.
class TracingRoot {
  public:
    explicit TracingRoot(bool on) : mRoot("bench_trace") {
        property_set(platform::kTraceTagsProperty, on ? "0xc00" : "0");
        platform::TraceUpdateTags();
    }
    ~TracingRoot() {
        property_set(platform::kTraceTagsProperty, "0");
        platform::TraceUpdateTags();
    }

  private:
    bench_common::ScopedDeviceRoot mRoot;
};

void BM_TraceSectionOff(benchmark::State& state) {
    TracingRoot root(false);
    for (auto _ : state) {
        TRACE_SCOPE("switchToState");
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * 2);  // a begin and an end
}
BENCHMARK(BM_TraceSectionOff);

// One counter event an iteration; the queue is emptied, untimed, every kBatch events.
void BM_TraceCounterOn(benchmark::State& state) {
    static TracingRoot* root = nullptr;
    if (state.thread_index() == 0) root = new TracingRoot(true);
    const std::string name(platform::trace_names::kChipState);
    int64_t n = 0;
    for (auto _ : state) {
        platform::TraceCounter(kTraceTagCameraHal, name.c_str(), n & 3);
        if (++n % kBatch == 0) {
            state.PauseTiming();
            platform::TraceFlush();
            state.ResumeTiming();
        }
    }
    state.SetItemsProcessed(state.iterations());
    if (state.thread_index() == 0) {
        delete root;
        root = nullptr;
    }
}
BENCHMARK(BM_TraceCounterOn)->Threads(1)->Threads(2)->UseRealTime();

// A section (its begin and its end) an iteration.
void BM_TraceSectionOn(benchmark::State& state) {
    TracingRoot root(true);
    int64_t n = 0;
    for (auto _ : state) {
        { TRACE_SCOPE("switchToState"); }
        if (++n % (kBatch / 2) == 0) {
            state.PauseTiming();
            platform::TraceFlush();
            state.ResumeTiming();
        }
    }
    state.SetItemsProcessed(state.iterations() * 2);
}
BENCHMARK(BM_TraceSectionOn);

// The writer's side: appending kBatch queued lines to the file, per line.
void BM_TraceWriterPerLine(benchmark::State& state) {
    TracingRoot root(true);
    const std::string name(platform::trace_names::kClockMode);
    for (auto _ : state) {
        state.PauseTiming();
        for (int i = 0; i < kBatch; ++i)
            platform::TraceCounter(kTraceTagCameraHal, name.c_str(), i);
        state.ResumeTiming();
        platform::TraceFlush();
    }
    state.SetItemsProcessed(state.iterations() * kBatch);
}
BENCHMARK(BM_TraceWriterPerLine);

}  // namespace

BENCHMARK_MAIN();
