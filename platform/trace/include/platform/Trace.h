/*
 * System trace events: sections, counters, async slices and instants, in the trace-marker format
 * of the phone ("B|pid|name", "E|pid", "C|pid|name|value", "S|pid|name|cookie",
 * "F|pid|name|cookie", and "I|pid|name" for an instant).
 *
 * A category is enabled when its bit is set in the property "debug.atrace.tags.enableflags" (a
 * number, "0xc00" for camera and hardware interfaces), read at the first event of the process
 * and again by TraceUpdateTags(). While no category of an event is enabled, the event costs a
 * flag test.
 *
 * Where the events go: without a device root, as on the phone, each event is written to the
 * kernel's trace marker ("/sys/kernel/tracing/trace_marker") and the kernel stamps it. Under a
 * device root, this library plays the kernel's part: it stamps each event with the thread's
 * name, tid, pid, CPU and the monotonic clock and appends the line, as the kernel's trace buffer
 * shows it, to "<root>/sys/kernel/tracing/trace". There threads hand their lines to a bounded
 * queue without taking a lock or making a system call; a writer thread appends them to the file
 * within 50 ms, at TraceFlush() and at exit. When the queue is full, lines are dropped and the
 * file says how many ("[LOST n EVENTS]").
 */
#pragma once

#include <cutils/trace.h>
#include <stdint.h>

#include <atomic>

namespace platform {

// The categories of the coprocessor group: camera or hardware interfaces.
inline constexpr uint64_t kTraceTagCameraHal = ATRACE_TAG_CAMERA | ATRACE_TAG_HAL;

// The property naming the enabled categories.
inline constexpr const char* kTraceTagsProperty = "debug.atrace.tags.enableflags";

namespace trace_detail {

extern std::atomic<bool> gTraceReady;
extern std::atomic<uint64_t> gTraceEnabledTags;
void SetUpTrace();
void WriteEvent(char kind, const char* name, const int64_t* value);

}  // namespace trace_detail

// Whether any category of |tag| is enabled.
inline bool TraceEnabled(uint64_t tag) {
    if (__builtin_expect(!trace_detail::gTraceReady.load(std::memory_order_acquire), 0)) {
        trace_detail::SetUpTrace();
    }
    return (trace_detail::gTraceEnabledTags.load(std::memory_order_relaxed) & tag) != 0;
}

// Opens a section on the calling thread; TraceEnd closes the innermost one.
inline void TraceBegin(uint64_t tag, const char* name) {
    if (TraceEnabled(tag)) trace_detail::WriteEvent('B', name, nullptr);
}
inline void TraceEnd(uint64_t tag) {
    if (TraceEnabled(tag)) trace_detail::WriteEvent('E', nullptr, nullptr);
}

// The value of the process's counter |name| from now on.
inline void TraceCounter(uint64_t tag, const char* name, int64_t value) {
    if (TraceEnabled(tag)) trace_detail::WriteEvent('C', name, &value);
}

// An async slice, which may begin and end on different threads; |name| and |cookie| pair them.
inline void TraceAsyncBegin(uint64_t tag, const char* name, int32_t cookie) {
    const int64_t value = cookie;
    if (TraceEnabled(tag)) trace_detail::WriteEvent('S', name, &value);
}
inline void TraceAsyncEnd(uint64_t tag, const char* name, int32_t cookie) {
    const int64_t value = cookie;
    if (TraceEnabled(tag)) trace_detail::WriteEvent('F', name, &value);
}

// Something that happened at one moment, on the calling thread.
inline void TraceInstant(uint64_t tag, const char* name) {
    if (TraceEnabled(tag)) trace_detail::WriteEvent('I', name, nullptr);
}

// Reads the enabled categories again and reopens the trace file (for a new device root).
void TraceUpdateTags();

// Appends every event queued so far to the trace file. Events of other threads that are being
// recorded at this moment may come with the next flush.
void TraceFlush();

// Opens a trace section for the life of the object. The end is written only if the begin was.
class ScopedTrace {
  public:
    ScopedTrace(uint64_t tag, const char* name) : mActive(TraceEnabled(tag)) {
        if (mActive) trace_detail::WriteEvent('B', name, nullptr);
    }
    ~ScopedTrace() {
        if (mActive) trace_detail::WriteEvent('E', nullptr, nullptr);
    }
    ScopedTrace(const ScopedTrace&) = delete;
    ScopedTrace& operator=(const ScopedTrace&) = delete;

  private:
    const bool mActive;
};

}  // namespace platform

#define PLATFORM_TRACE_CONCAT_(a, b) a##b
#define PLATFORM_TRACE_CONCAT(a, b) PLATFORM_TRACE_CONCAT_(a, b)
// Traces the rest of the enclosing scope as |name| under the camera and HAL categories.
#define TRACE_SCOPE(name)                                                   \
    ::platform::ScopedTrace PLATFORM_TRACE_CONCAT(_trace_scope_, __LINE__)( \
            ::platform::kTraceTagCameraHal, name)
