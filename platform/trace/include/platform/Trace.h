/*
 * System trace sections. On the phone they reach the kernel's trace marker while the named
 * categories are enabled; on the host the categories are never enabled, so a section costs a
 * flag test.
 */
#pragma once

#include <cutils/trace.h>
#include <stdint.h>

namespace platform {

// The categories of the coprocessor group: camera or hardware interfaces.
inline constexpr uint64_t kTraceTagCameraHal = ATRACE_TAG_CAMERA | ATRACE_TAG_HAL;

// Opens a trace section for the life of the object.
class ScopedTrace {
  public:
    ScopedTrace(uint64_t tag, const char* name) : mTag(tag) { atrace_begin(mTag, name); }
    ~ScopedTrace() { atrace_end(mTag); }
    ScopedTrace(const ScopedTrace&) = delete;
    ScopedTrace& operator=(const ScopedTrace&) = delete;

  private:
    const uint64_t mTag;
};

}  // namespace platform

#define PLATFORM_TRACE_CONCAT_(a, b) a##b
#define PLATFORM_TRACE_CONCAT(a, b) PLATFORM_TRACE_CONCAT_(a, b)
// Traces the rest of the enclosing scope as |name| under the camera and HAL categories.
#define TRACE_SCOPE(name)                                                   \
    ::platform::ScopedTrace PLATFORM_TRACE_CONCAT(_trace_scope_, __LINE__)( \
            ::platform::kTraceTagCameraHal, name)
