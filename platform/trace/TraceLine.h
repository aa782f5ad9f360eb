// The text of one trace event: the marker payload a process writes ("B|pid|name", ...) and the
// line the kernel's trace buffer shows for it, with the writing thread, its CPU and the time.
#pragma once

#include <stddef.h>
#include <stdint.h>

namespace platform {
namespace trace_detail {

// The longest payload or line written; longer names are cut so the line keeps its value.
inline constexpr size_t kTraceLineMax = 1024;

// The thread an event comes from, as the buffer names it.
struct TraceThread {
    int pid = 0;
    int tid = 0;
    char comm[16] = {};  // the thread's name, at most 15 characters
};

// Writes the marker payload of an event of |kind| ('B', 'E', 'C', 'S', 'F' or 'I') into |out|,
// without a newline. |name| is unused for 'E'; |value| (the counter's value or the async
// cookie) is appended when not null. Control characters in |name| become blanks. Returns the
// length, at most |capacity| - 1; |out| is zero-terminated.
size_t FormatTraceMarker(char* out, size_t capacity, char kind, int pid, const char* name,
                         const int64_t* value);

// Writes the buffer's line for the same event, ending in a newline:
//   "<comm>-<tid> (<pid>) [<cpu>] .... <seconds>.<microseconds>: tracing_mark_write: <payload>"
// Returns the length, at most |capacity| - 1.
size_t FormatTraceBufferLine(char* out, size_t capacity, const TraceThread& thread, int cpu,
                             uint64_t monotonicNs, char kind, const char* name,
                             const int64_t* value);

// The first lines of a new trace buffer file.
extern const char kTraceBufferHeader[];

}  // namespace trace_detail
}  // namespace platform
