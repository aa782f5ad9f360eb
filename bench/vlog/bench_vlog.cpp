// Lines per second through librilvlog (class print, formatting macro, C writer), against fprintf
// to a fully buffered FILE* under a mutex and against spdlog's rotating file logger (with stdio's
// default buffer, and with the library's 1024-byte one), from one and from four threads. Every
// writer takes a ready message and writes it with the same local time stamp; every file rotates (or
// restarts) at 15728640 bytes, so the disk holds at most a few files.
//
// The machine is shared, so one run says little: the whole set runs in several rounds, and each
// writer is compared with spdlog of the same round. The summary gives, per writer, the median
// lines per second and the median of the per-round ratios to spdlog.
//
//   scripts/bench vlog                 (five rounds)
//   bench_vlog --rounds=3 --benchmark_filter='threads:1$'
//
// The files go to a temporary folder that the parent process removes once the benchmarks end,
// however they end (Ctrl-C and crashes included).

#include <benchmark/benchmark.h>
#include <errno.h>
#include <signal.h>
#include <spdlog/sinks/rotating_file_sink.h>
#include <spdlog/spdlog.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "vlog/Vlog.h"
#include "vlog/vantor_vlog.h"

namespace {

constexpr const char kMessage[] =
        "RIL[0][main] nas_signal_strength: rssi -71 ecio -3 sinr 12 rsrp -95 rsrq -9";
constexpr uint64_t kLimit = VANTOR_VLOG_MAX_FILE_SIZE;
constexpr const char kBaseline[] = "BM_SpdlogRotating";
// spdlog again, with the library's own 1024-byte stdio buffer: the same number of writes per line.
constexpr const char kSameBufferBaseline[] = "BM_SpdlogRotating1KiB";
constexpr int kDefaultRounds = 5;

// The log folder under the device root (DEVICE_ROOT, set by main), with the library set up once.
class Environment {
  public:
    static Environment& get() {
        static Environment environment;
        return environment;
    }
    std::string path(const char* name) const { return mFolder + name; }

  private:
    Environment() {
        mFolder = std::string(getenv("DEVICE_ROOT")) + VANTOR_VLOG_DIR;
        std::filesystem::create_directories(mFolder);
        if (!Vlog::getInstance()->vantor_log_init("bench_log")) abort();
    }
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

// A baseline: the same line through fprintf to a FILE* fully buffered with 1024 bytes, under one
// mutex; the file starts over past the limit.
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

// The reference: spdlog's rotating file logger with the same line format. It keeps stdio's
// default buffer (4096 bytes here), where librilvlog is bound to 1024.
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

// The same logger with its file fully buffered with 1024 bytes, as the library's files are. The
// sink closes its file before it opens the next one, so one buffer serves them all.
void BM_SpdlogRotating1KiB(benchmark::State& state) {
    static std::shared_ptr<spdlog::logger> logger = [] {
        static char buffer[1024];
        spdlog::file_event_handlers handlers;
        handlers.after_open = [](const spdlog::filename_t&, FILE* file) {
            setvbuf(file, buffer, _IOFBF, sizeof(buffer));
        };
        auto created = spdlog::rotating_logger_mt(
                "bench_1k", Environment::get().path("spdlog1k_log"), kLimit, 1, false, handlers);
        created->set_pattern("%m-%d %H:%M:%S.%f %v");
        return created;
    }();
    for (auto _ : state) logger->info(kMessage);
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_SpdlogRotating1KiB)->Threads(1)->Threads(4)->UseRealTime();

// One writer at one thread count, over the rounds.
struct Series {
    std::vector<double> linesPerSecond;
    std::vector<double> cpuPerLine;  // CPU time per line, all threads together
};

// Prints every run as the console reporter does and keeps what the summary needs.
class RoundReporter : public benchmark::ConsoleReporter {
  public:
    RoundReporter() : ConsoleReporter(isatty(STDOUT_FILENO) ? OO_ColorTabular : OO_Tabular) {}
    void ReportRuns(const std::vector<Run>& runs) override {
        ConsoleReporter::ReportRuns(runs);
        for (const Run& run : runs) {
            if (run.error_occurred || run.run_type != Run::RT_Iteration) continue;
            auto items = run.counters.find("items_per_second");
            if (items == run.counters.end()) continue;
            Series& series = mResults[{run.run_name.function_name, run.threads}][mRound];
            series.linesPerSecond.push_back(items->second.value);
            series.cpuPerLine.push_back(run.GetAdjustedCPUTime());
        }
    }
    void startRound(int round) { mRound = round; }

    // Per writer and thread count: per round, its series.
    std::map<std::pair<std::string, int64_t>, std::map<int, Series>> mResults;

  private:
    int mRound = 0;
};

double Median(std::vector<double> values) {
    if (values.empty()) return 0;
    std::sort(values.begin(), values.end());
    size_t middle = values.size() / 2;
    return values.size() % 2 ? values[middle] : (values[middle - 1] + values[middle]) / 2;
}

double Mean(const std::vector<double>& values) {
    double sum = 0;
    for (double v : values) sum += v;
    return values.empty() ? 0 : sum / values.size();
}

std::string LoadAverage() {
    std::ifstream in("/proc/loadavg");
    std::string one, five;
    in >> one >> five;
    return one + " (1 min), " + five + " (5 min) on " +
           std::to_string(std::thread::hardware_concurrency()) + " CPUs";
}

// A writer's rounds against the baseline |baseline| of the same rounds: the median ratio of lines
// per second (with its range) and of CPU time per line, above 1 when the writer is faster.
struct Comparison {
    std::string ratio = "-", range, cpuRatio = "-";
};

Comparison Compare(const RoundReporter& reporter, const std::map<int, Series>& byRound,
                   const char* baseline, int64_t threads) {
    Comparison comparison;
    auto base = reporter.mResults.find({baseline, threads});
    if (base == reporter.mResults.end()) return comparison;
    std::vector<double> ratios, cpuRatios;
    for (const auto& [round, series] : byRound) {
        auto same = base->second.find(round);
        if (same == base->second.end()) continue;
        double baseRate = Mean(same->second.linesPerSecond);
        double cpu = Mean(series.cpuPerLine);
        if (baseRate > 0) ratios.push_back(Mean(series.linesPerSecond) / baseRate);
        if (cpu > 0) cpuRatios.push_back(Mean(same->second.cpuPerLine) / cpu);
    }
    char text[32];
    if (!ratios.empty()) {
        snprintf(text, sizeof(text), "%.2fx", Median(ratios));
        comparison.ratio = text;
        snprintf(text, sizeof(text), "%.2f..%.2f", *std::min_element(ratios.begin(), ratios.end()),
                 *std::max_element(ratios.begin(), ratios.end()));
        comparison.range = text;
    }
    if (!cpuRatios.empty()) {
        snprintf(text, sizeof(text), "%.2fx", Median(cpuRatios));
        comparison.cpuRatio = text;
    }
    return comparison;
}

// One line of the summary: |name|'s rounds against both spdlog loggers.
void PrintRow(const RoundReporter& reporter, const std::map<int, Series>& byRound,
              const char* label, int64_t threads) {
    std::vector<double> rates;
    for (const auto& [round, series] : byRound) rates.push_back(Mean(series.linesPerSecond));
    Comparison plain = Compare(reporter, byRound, kBaseline, threads);
    Comparison sameBuffer = Compare(reporter, byRound, kSameBufferBaseline, threads);
    printf("%-30s %7lld %10.3f M %9s %11s %9s %9s %11s %9s\n", label,
           static_cast<long long>(threads), Median(rates) / 1e6, plain.ratio.c_str(),
           plain.range.c_str(), plain.cpuRatio.c_str(), sameBuffer.ratio.c_str(),
           sameBuffer.range.c_str(), sameBuffer.cpuRatio.c_str());
}

void PrintSummary(const RoundReporter& reporter, int rounds) {
    static const std::pair<const char*, const char*> kWriters[] = {
            {"BM_VlogClassPrint", "Vlog::vantor_log_print"},
            {"BM_VlogClassFormatted", "VANTOR_VLOG (formats first)"},
            {"BM_VlogCLine", "vantor_log_line (C writer)"},
            {"BM_FprintfUnderMutex", "fprintf under a mutex"},
            {kBaseline, "spdlog rotating logger"},
            {kSameBufferBaseline, "spdlog, 1024-byte buffer"},
    };
    printf("\nSummary of %d rounds (medians). A ratio compares a writer with an spdlog rotating\n"
           "logger of the same round: lines/s over lines/s, and spdlog's CPU time per line over\n"
           "the writer's; above 1 means faster than spdlog. \"spdlog\" keeps stdio's default\n"
           "buffer; \"spdlog 1 KiB\" has the 1024-byte buffer of the library's files.\n\n",
           rounds);
    printf("%-30s %7s %12s %9s %11s %9s %9s %11s %9s\n", "", "", "", "vs spdlog", "(range)", "cpu",
           "vs 1 KiB", "(range)", "cpu");
    printf("%-30s %7s %12s\n", "writer", "threads", "lines/s");
    for (int64_t threads : {1, 4}) {
        for (const auto& [name, label] : kWriters) {
            auto results = reporter.mResults.find({name, threads});
            if (results != reporter.mResults.end()) {
                PrintRow(reporter, results->second, label, threads);
            }
        }
    }
}

void PrintUsage() {
    printf("Usage: bench_vlog [--rounds=N] [benchmark flags...]\n"
           "Lines per second through librilvlog against fprintf and spdlog's rotating logger,\n"
           "from one and from four threads, in N rounds (default %d), then a summary with the\n"
           "median of each writer's ratio to spdlog in the same round.\n"
           "Benchmark flags (--benchmark_filter=REGEX, --benchmark_min_time=SECONDS...) are\n"
           "those of Google Benchmark. Files go to a temporary folder, removed at the end.\n",
           kDefaultRounds);
}

// Runs the rounds; the process's files are under DEVICE_ROOT.
int RunRounds(int argc, char** argv, int rounds) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 2;
    printf("Load average at start: %s\n", LoadAverage().c_str());
    RoundReporter reporter;
    for (int round = 1; round <= rounds; ++round) {
        printf("\n== round %d of %d\n", round, rounds);
        fflush(stdout);
        reporter.startRound(round);
        if (benchmark::RunSpecifiedBenchmarks(&reporter) == 0) {
            fprintf(stderr, "bench_vlog: no benchmark matches the filter\n");
            return 2;
        }
    }
    PrintSummary(reporter, rounds);
    printf("\nLoad average at end: %s\n", LoadAverage().c_str());
    benchmark::Shutdown();
    return 0;
}

pid_t gChild = -1;

// The parent forwards what would end it to the benchmarks, then removes the files.
void ForwardSignal(int signal) {
    if (gChild > 0) kill(gChild, signal);
}

}  // namespace

int main(int argc, char** argv) {
    int rounds = kDefaultRounds;
    std::vector<char*> args;
    for (int i = 0; i < argc; ++i) {
        if (i > 0 && (strcmp(argv[i], "--help") == 0 || strcmp(argv[i], "-h") == 0)) {
            PrintUsage();
            return 0;
        }
        if (i > 0 && strncmp(argv[i], "--rounds=", 9) == 0) {
            char* end = nullptr;
            long value = strtol(argv[i] + 9, &end, 10);
            if (end == argv[i] + 9 || *end != '\0' || value < 1 || value > 100) {
                fprintf(stderr, "bench_vlog: --rounds takes a number from 1 to 100\n");
                return 2;
            }
            rounds = static_cast<int>(value);
            continue;
        }
        args.push_back(argv[i]);
    }
    args.push_back(nullptr);
    int childArgc = static_cast<int>(args.size()) - 1;

    std::string pattern = (std::filesystem::temp_directory_path() / "bench-vlog.XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr) {
        perror("bench_vlog: mkdtemp");
        return 1;
    }
    const std::string root = pattern;
    fflush(stdout);
    const pid_t parent = getpid();
    gChild = fork();
    if (gChild < 0) {
        perror("bench_vlog: fork");
        std::filesystem::remove_all(root);
        return 1;
    }
    if (gChild == 0) {
        // The benchmarks end with the parent, whatever ends it.
        prctl(PR_SET_PDEATHSIG, SIGKILL);
        if (getppid() != parent) _exit(1);
        setenv("DEVICE_ROOT", root.c_str(), 1);
        int status = RunRounds(childArgc, args.data(), rounds);
        fflush(stdout);
        _exit(status);
    }
    struct sigaction forward = {};
    forward.sa_handler = ForwardSignal;
    sigemptyset(&forward.sa_mask);
    for (int signal : {SIGINT, SIGTERM, SIGHUP, SIGQUIT}) sigaction(signal, &forward, nullptr);
    int status = 0;
    while (waitpid(gChild, &status, 0) < 0 && errno == EINTR) {
    }
    std::error_code ignored;
    std::filesystem::remove_all(root, ignored);
    if (WIFEXITED(status)) return WEXITSTATUS(status);
    fprintf(stderr, "bench_vlog: the benchmarks ended by signal %d\n", WTERMSIG(status));
    return 1;
}
