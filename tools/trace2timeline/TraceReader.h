/*
 * Reads a trace in the text form of the kernel's trace buffer: one line per trace-marker event,
 *   "<thread>-<tid> (<pid>) [<cpu>] <flags> <seconds>.<fraction>: tracing_mark_write: <payload>"
 * with the payloads "B|pid|name", "E|pid", "C|pid|name|value", "S|pid|name|cookie",
 * "F|pid|name|cookie" and "I|pid|name". The "(<pid>)" column and the flags may be missing, as
 * the kernel's options decide. Comment lines ("#") and empty lines are skipped; every other line
 * that cannot be read is reported with its number and left out.
 */
#pragma once

#include <stdint.h>

#include <istream>
#include <string>
#include <vector>

#include "Problems.h"

namespace trace2timeline {

struct TraceEvent {
    int line = 0;        // in the input, from 1
    int64_t timeUs = 0;  // monotonic clock, microseconds
    int pid = 0;         // the process, from the payload
    int tid = 0;         // the thread
    std::string thread;  // the thread's name
    char kind = 0;       // 'B', 'E', 'C', 'S', 'F' or 'I'
    std::string name;    // empty for 'E'
    int64_t value = 0;   // the counter's value, or the async slice's cookie
};

struct TraceReadResult {
    std::vector<TraceEvent> events;  // in the order of the input
    ProblemList problems;
    int lines = 0;
};

TraceReadResult ReadTrace(std::istream& input);

// Reads one line; false (and |error| says why) when it is not a trace-marker event.
bool ParseTraceLine(const std::string& text, TraceEvent* event, std::string* error);

}  // namespace trace2timeline
