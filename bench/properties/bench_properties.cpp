// property_get of an existing property, and property_set, against a store in a temporary root.

#include <benchmark/benchmark.h>
#include <cutils/properties.h>
#include <stdlib.h>

#include <filesystem>
#include <string>

namespace {

class TempRoot {
  public:
    TempRoot() {
        std::string pattern =
                (std::filesystem::temp_directory_path() / "bench-props.XXXXXX").string();
        mPath = mkdtemp(pattern.data());
        setenv("DEVICE_ROOT", mPath.c_str(), 1);
    }
    ~TempRoot() { std::filesystem::remove_all(mPath); }

  private:
    std::string mPath;
};

void BM_PropertyGet(benchmark::State& state) {
    TempRoot root;
    property_set("vendor.nimbo.loglevel", "3");
    char value[PROPERTY_VALUE_MAX];
    for (auto _ : state) {
        benchmark::DoNotOptimize(property_get("vendor.nimbo.loglevel", value, ""));
    }
}
BENCHMARK(BM_PropertyGet)->Repetitions(5)->ReportAggregatesOnly(true);

void BM_PropertyGetInt32(benchmark::State& state) {
    TempRoot root;
    property_set("persist.vendor.radio.ril_log_enabled", "7");
    for (auto _ : state) {
        benchmark::DoNotOptimize(property_get_int32("persist.vendor.radio.ril_log_enabled", 0));
    }
}
BENCHMARK(BM_PropertyGetInt32)->Repetitions(5)->ReportAggregatesOnly(true);

void BM_PropertySet(benchmark::State& state) {
    TempRoot root;
    for (auto _ : state) {
        property_set("vendor.bench.value", "some value");
    }
}
BENCHMARK(BM_PropertySet)->Repetitions(5)->ReportAggregatesOnly(true);

}  // namespace

BENCHMARK_MAIN();
