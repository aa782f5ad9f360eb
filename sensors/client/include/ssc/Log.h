/*
 * The sensor-core client library's logging: leveled messages on standard output and, optionally,
 * in an append-mode log file, each line "[LEVEL] message". The state is process-wide and meant to
 * be set up before connections are made; no lock guards it.
 */
#pragma once

#include <stdint.h>

namespace ssc {

enum log_level : int {
    LOG_LEVEL_ERROR = 0,    // "ERROR": failures
    LOG_LEVEL_WARN = 1,     // "WARN": recoverable oddities
    LOG_LEVEL_INFO = 2,     // "INFO": state changes (the initial level)
    LOG_LEVEL_DEBUG = 3,    // "DEBUG": per-request detail
    LOG_LEVEL_VERBOSE = 4,  // "VERBOSE": indication sizes, function entry and exit
};

// Messages up to |level| reach standard output; never below LOG_LEVEL_WARN (0 gives 1).
void setLogLevel(log_level level);
log_level logLevel();

// Opens |path| for appending and writes every later message of every level there too, after a
// header line "### <local date and time> <ms since boot> ###". A file already open is closed
// first. False when |path| cannot be opened (logging then stays on standard output only).
bool openLogFile(const char* path);
void closeLogFile();

// A leveled message: "[LEVEL] " and the text and a newline on standard output when |level| is
// at most the current level, and in the log file whatever the level.
void log(log_level level, const char* format, ...) __attribute__((format(printf, 2, 3)));
// Text on standard output and in the log file, whatever the level; no prefix, no newline.
void say(const char* format, ...) __attribute__((format(printf, 1, 2)));
// Text in the log file only; no prefix, no newline.
void fsay(const char* format, ...) __attribute__((format(printf, 1, 2)));

// Function trace at LOG_LEVEL_VERBOSE only: "<marker> <short name>", the short name being the
// qualified function name cut out of |signature| (a pretty-function text). |marker| is "-->"
// (entry), "<--" (exit) or "===" (a one-shot trace). Returns at once below VERBOSE.
void logFunc(const char* signature, const char* marker);

// Traces the entry and exit of the enclosing scope.
class FuncTrace {
  public:
    explicit FuncTrace(const char* signature) : mSignature(signature) {
        logFunc(mSignature, "-->");
    }
    ~FuncTrace() { logFunc(mSignature, "<--"); }
    FuncTrace(const FuncTrace&) = delete;
    FuncTrace& operator=(const FuncTrace&) = delete;

  private:
    const char* const mSignature;
};

#define SSC_TRACE_FUNC() ::ssc::FuncTrace sscFuncTrace_(__PRETTY_FUNCTION__)
#define SSC_TRACE_ONCE() ::ssc::logFunc(__PRETTY_FUNCTION__, "===")

// Sensor-core timestamps are ticks of the processor's system counter: |ticks| in seconds, or
// -1.0 when the counter's frequency reads as zero. On Arm the frequency is the generic timer's
// (CNTFRQ_EL0); elsewhere (a development host) it is kHostCounterFrequencyHz, the rate at which
// the sensor-core simulator stamps its events.
double ticksToSeconds(uint64_t ticks);
inline constexpr uint64_t kHostCounterFrequencyHz = 19200000;

}  // namespace ssc
