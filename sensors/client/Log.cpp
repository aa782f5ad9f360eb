#include "ssc/Log.h"

#include <stdarg.h>
#include <stdio.h>
#include <string.h>
#include <time.h>
#include <utils/SystemClock.h>

#include <atomic>

#include "TickConverter.h"

namespace ssc {

namespace {

// Relaxed atomics: the state is meant to be set before use, but a reader on another thread must
// still see a whole value.
std::atomic<int> current_level{LOG_LEVEL_INFO};
std::atomic<FILE*> log_file{nullptr};

const char* LevelName(log_level level) {
    switch (level) {
        case LOG_LEVEL_ERROR:
            return "ERROR";
        case LOG_LEVEL_WARN:
            return "WARN";
        case LOG_LEVEL_INFO:
            return "INFO";
        case LOG_LEVEL_DEBUG:
            return "DEBUG";
        case LOG_LEVEL_VERBOSE:
            return "VERBOSE";
    }
    return "UNKNOWN";
}

uint64_t ReadCounterFrequency() {
#if defined(__aarch64__)
    uint64_t hz;
    asm volatile("mrs %0, cntfrq_el0" : "=r"(hz));
    return hz;
#else
    return kHostCounterFrequencyHz;
#endif
}

TickConverter tick_converter(ReadCounterFrequency);

}  // namespace

void setLogLevel(log_level level) {
    current_level.store(level < LOG_LEVEL_WARN ? LOG_LEVEL_WARN : level, std::memory_order_relaxed);
}

log_level logLevel() {
    return static_cast<log_level>(current_level.load(std::memory_order_relaxed));
}

bool openLogFile(const char* path) {
    FILE* file = fopen(path, "a");
    if (file == nullptr) return false;
    closeLogFile();
    log_file.store(file, std::memory_order_relaxed);
    fsay("### ");
    time_t now = time(nullptr);
    tm local;
    char text[20];
    if (now != static_cast<time_t>(-1) && localtime_r(&now, &local) != nullptr &&
        strftime(text, sizeof(text), "%F %T", &local) > 0) {
        fsay("%s ", text);
    }
    fsay("%ld ###\n", static_cast<long>(android::elapsedRealtime()));
    return true;
}

void closeLogFile() {
    FILE* file = log_file.exchange(nullptr, std::memory_order_relaxed);
    if (file != nullptr) fclose(file);
}

void log(log_level level, const char* format, ...) {
    const char* name = LevelName(level);
    va_list args;
    // Each line is written under its stream's own lock (stdio's, which every stdio call of the
    // process respects), so lines of the receiving thread and the worker never interleave.
    if (level <= current_level.load(std::memory_order_relaxed)) {
        flockfile(stdout);
        printf("[%s] ", name);
        va_start(args, format);
        vprintf(format, args);
        va_end(args);
        putchar('\n');
        funlockfile(stdout);
    }
    FILE* file = log_file.load(std::memory_order_relaxed);
    if (file != nullptr) {
        flockfile(file);
        fprintf(file, "[%s] ", name);
        va_start(args, format);
        vfprintf(file, format, args);
        va_end(args);
        fputc('\n', file);
        funlockfile(file);
    }
}

void say(const char* format, ...) {
    va_list args;
    va_start(args, format);
    vprintf(format, args);
    va_end(args);
    FILE* file = log_file.load(std::memory_order_relaxed);
    if (file != nullptr) {
        va_start(args, format);
        vfprintf(file, format, args);
        va_end(args);
    }
}

void fsay(const char* format, ...) {
    FILE* file = log_file.load(std::memory_order_relaxed);
    if (file == nullptr) return;
    va_list args;
    va_start(args, format);
    vfprintf(file, format, args);
    va_end(args);
}

void logFunc(const char* signature, const char* marker) {
    if (current_level.load(std::memory_order_relaxed) < LOG_LEVEL_VERBOSE) return;
    const char* end = strchr(signature, '(');
    if (end == nullptr) end = signature + strlen(signature);
    const char* start = end;
    while (start > signature && start[-1] != ' ' && start[-1] != '*') --start;
    log(LOG_LEVEL_VERBOSE, "%s %.*s", marker, static_cast<int>(end - start), start);
}

double ticksToSeconds(uint64_t ticks) {
    return tick_converter.toSeconds(ticks);
}

}  // namespace ssc
