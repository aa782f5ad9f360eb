// Lines per second through librilvlog (class and C side), against fprintf to a fully buffered
// FILE* under a mutex and against spdlog's rotating file logger, from one and from four threads.
// Every writer takes a ready message and writes it with the same local time stamp; every file
// rotates (or restarts) at 15728640 bytes, so the disk holds at most a few files.
//
//   scripts/bench vlog

#include <benchmark/benchmark.h>
#include <spdlog/sinks/rotating_file_sink.h>
#include <spdlog/spdlog.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <time.h>
#include <unistd.h>

#include <filesystem>
#include <memory>
#include <mutex>
#include <string>

#include "vlog/Vlog.h"
#include "vlog/vantor_vlog.h"

namespace {

constexpr const char kMessage[] =
        "RIL[0][main] nas_signal_strength: rssi -71 ecio -3 sinr 12 rsrp -95 rsrq -9";
constexpr uint64_t kLimit = VANTOR_VLOG_MAX_FILE_SIZE;

// A temporary device root with the log folder, removed at exit; the library set up once.
class Environment {
  public:
    static Environment& get() {
        static Environment environment;
        return environment;
    }
    std::string path(const char* name) const { return mFolder + name; }

  private:
    Environment() {
        std::string pattern =
                (std::filesystem::temp_directory_path() / "bench-vlog.XXXXXX").string();
        mRoot = mkdtemp(pattern.data());
        setenv("DEVICE_ROOT", mRoot.c_str(), 1);
        mFolder = mRoot + VANTOR_VLOG_DIR;
        std::filesystem::create_directories(mFolder);
        if (!Vlog::getInstance()->vantor_log_init("bench_log")) abort();
        atexit([] { std::filesystem::remove_all(get().mRoot); });
    }
    std::string mRoot;
    std::string mFolder;
};

void BM_VlogClassPrint(benchmark::State& state) {
    Environment::get();
    Vlog* vlog = Vlog::getInstance();
    for (auto _ : state) vlog->vantor_log_print(kMessage);
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_VlogClassPrint)->Threads(1)->Threads(4)->UseRealTime();

void BM_VlogCLine(benchmark::State& state) {
    Environment::get();
    for (auto _ : state) vantor_log_line(kMessage);
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_VlogCLine)->Threads(1)->Threads(4)->UseRealTime();

// With the formatting macro: the message is built from a format and arguments first.
void BM_VlogClassFormatted(benchmark::State& state) {
    Environment::get();
    int i = 0;
    for (auto _ : state) VANTOR_VLOG("RIL[0][main] signal: rssi %d ecio %d seq %d", -71, -3, ++i);
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_VlogClassFormatted)->Threads(1)->Threads(4)->UseRealTime();

// The baseline: the same line through fprintf to a FILE* fully buffered with 1024 bytes, under
// one mutex; the file starts over past the limit.
class FprintfLog {
  public:
    explicit FprintfLog(const std::string& path) : mPath(path) { open(); }
    void write(const char* message) {
        struct timeval now;
        gettimeofday(&now, nullptr);
        struct tm local;
        if (localtime_r(&now.tv_sec, &local) == nullptr) return;
        std::lock_guard<std::mutex> guard(mLock);
        int written = fprintf(mFile, "%02d-%02d %02d:%02d:%02d.%06ld %s\n", local.tm_mon + 1,
                              local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec,
                              static_cast<long>(now.tv_usec), message);
        if (written > 0 && (mSize += written) > kLimit) {
            fclose(mFile);
            open();
        }
    }

  private:
    void open() {
        mFile = fopen(mPath.c_str(), "w");
        if (mFile == nullptr) abort();
        setvbuf(mFile, mBuffer, _IOFBF, sizeof(mBuffer));
        mSize = 0;
    }
    std::string mPath;
    std::mutex mLock;
    FILE* mFile = nullptr;
    uint64_t mSize = 0;
    char mBuffer[1024];
};

void BM_FprintfUnderMutex(benchmark::State& state) {
    static FprintfLog log(Environment::get().path("fprintf_log"));
    for (auto _ : state) log.write(kMessage);
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_FprintfUnderMutex)->Threads(1)->Threads(4)->UseRealTime();

void BM_SpdlogRotating(benchmark::State& state) {
    static std::shared_ptr<spdlog::logger> logger = [] {
        auto created = spdlog::rotating_logger_mt("bench", Environment::get().path("spdlog_log"),
                                                  kLimit, 1);
        created->set_pattern("%m-%d %H:%M:%S.%f %v");
        return created;
    }();
    for (auto _ : state) logger->info(kMessage);
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_SpdlogRotating)->Threads(1)->Threads(4)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
