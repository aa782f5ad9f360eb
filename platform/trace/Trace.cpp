// Trace events: the categories read from the property, and the two places events go (the
// kernel's trace marker, or the trace buffer file this library keeps under a device root).
#define LOG_TAG "trace"

#include "platform/Trace.h"

#include <android-base/logging.h>
#include <android-base/thread_annotations.h>
#include <android-base/unique_fd.h>
#include <cutils/properties.h>
#include <errno.h>
#include <fcntl.h>
#include <inttypes.h>
#include <poll.h>
#include <pthread.h>
#include <sched.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/eventfd.h>
#include <sys/prctl.h>
#include <time.h>
#include <unistd.h>

#include <filesystem>
#include <mutex>
#include <string>
#include <thread>

#include "TraceEventQueue.h"
#include "TraceLine.h"
#include "platform/DevicePath.h"

namespace platform {
namespace trace_detail {

std::atomic<bool> gTraceReady{false};
std::atomic<uint64_t> gTraceEnabledTags{0};

namespace {

constexpr const char* kMarkerPaths[] = {"/sys/kernel/tracing/trace_marker",
                                        "/sys/kernel/debug/tracing/trace_marker"};
constexpr const char* kBufferPath = "/sys/kernel/tracing/trace";
// 1 MiB of lines; the writer thread empties the queue every 50 ms, or as soon as half of it
// has filled.
constexpr size_t kQueueSlots = 4096;
constexpr int kFlushIntervalMs = 50;
constexpr size_t kWriteChunk = 64 * 1024;

enum class Sink { kNone, kMarker, kBuffer };

// Taken by set-up, TraceUpdateTags() and the start of the writer thread. Lock order: gSetupLock,
// then gFlushLock.
std::mutex gSetupLock;
std::atomic<Sink> gSink{Sink::kNone};
// The kernel's trace marker: opened once and kept, as on the phone.
int gMarkerFd GUARDED_BY(gSetupLock) = -1;
std::atomic<int> gMarkerWriteFd{-1};
// The queue of buffer lines. Never freed: threads may still record while the process exits.
std::atomic<TraceEventQueue*> gQueue{nullptr};
// Wakes the writer thread before its 50 ms are up.
std::atomic<int> gWakeFd{-1};
std::atomic<bool> gWriterRunning{false};
// The queue's one consumer holds gFlushLock, which guards the buffer file too.
std::mutex gFlushLock;
int gBufferFd GUARDED_BY(gFlushLock) = -1;
char gWriteChunk[kWriteChunk] GUARDED_BY(gFlushLock);
// Changes in a child after fork(): each thread then takes its identity afresh.
std::atomic<uint32_t> gForkGeneration{1};

// Lock requirements, which clang checks.
void FlushLocked(TraceEventQueue* queue) REQUIRES(gFlushLock);
void StartWriterLocked() REQUIRES(gSetupLock);
void PrepareFork() NO_THREAD_SAFETY_ANALYSIS;
void AfterForkInParent() NO_THREAD_SAFETY_ANALYSIS;
void AfterForkInChild() NO_THREAD_SAFETY_ANALYSIS;
void CloseBufferLocked() REQUIRES(gSetupLock);
bool OpenMarkerLocked() REQUIRES(gSetupLock);
bool OpenBufferLocked(const std::string& root) REQUIRES(gSetupLock);
void LoadTagsLocked() REQUIRES(gSetupLock);

struct ThreadIdentity {
    uint32_t generation = 0;
    TraceThread thread;
};
thread_local ThreadIdentity tIdentity;

const TraceThread& CurrentThread() {
    const uint32_t generation = gForkGeneration.load(std::memory_order_relaxed);
    if (tIdentity.generation != generation) {
        tIdentity.thread.pid = getpid();
        tIdentity.thread.tid = gettid();
        char comm[17] = {};
        prctl(PR_GET_NAME, comm);
        memcpy(tIdentity.thread.comm, comm, sizeof(tIdentity.thread.comm));
        tIdentity.generation = generation;
    }
    return tIdentity.thread;
}

void WriteFully(int fd, const char* data, size_t size) {
    while (size > 0 && fd >= 0) {
        const ssize_t n = TEMP_FAILURE_RETRY(write(fd, data, size));
        if (n <= 0) return;  // a full disk loses the trace, not the daemon
        data += n;
        size -= static_cast<size_t>(n);
    }
}

void FlushLocked(TraceEventQueue* queue) {
    size_t used = 0;
    auto append = [&](const char* text, size_t length) {
        // Called only from here and from the drain below, both under the flush lock.
        android::base::ScopedLockAssertion flushLocked(gFlushLock);
        if (used + length > sizeof(gWriteChunk)) {
            WriteFully(gBufferFd, gWriteChunk, used);
            used = 0;
        }
        memcpy(gWriteChunk + used, text, length);
        used += length;
    };
    queue->drain(append);
    if (const uint64_t lost = queue->takeDropped()) {
        char line[48];
        const int length = snprintf(line, sizeof(line), "[LOST %" PRIu64 " EVENTS]\n", lost);
        append(line, static_cast<size_t>(length));
    }
    WriteFully(gBufferFd, gWriteChunk, used);
}

void WriterLoop() {
    pthread_setname_np(pthread_self(), "TraceWriter");
    for (;;) {
        pollfd wake{gWakeFd.load(std::memory_order_relaxed), POLLIN, 0};
        const bool buffering = gSink.load(std::memory_order_relaxed) == Sink::kBuffer;
        poll(&wake, 1, buffering ? kFlushIntervalMs : -1);
        if ((wake.revents & POLLIN) != 0) {
            uint64_t count;
            (void)!read(wake.fd, &count, sizeof(count));
        }
        TraceFlush();
    }
}

void WakeWriter() {
    const uint64_t one = 1;
    (void)!write(gWakeFd.load(std::memory_order_relaxed), &one, sizeof(one));
}

void FlushAtExit() {
    TraceFlush();
}

void StartWriterLocked() {
    if (gWriterRunning.load(std::memory_order_relaxed)) return;
    std::thread(WriterLoop).detach();
    gWriterRunning.store(true, std::memory_order_release);
}

void StartWriter() {
    std::lock_guard<std::mutex> lock(gSetupLock);
    StartWriterLocked();
}

void PrepareFork() {
    gSetupLock.lock();
    gFlushLock.lock();
}
void AfterForkInParent() {
    gFlushLock.unlock();
    gSetupLock.unlock();
}
void AfterForkInChild() {
    gForkGeneration.fetch_add(1);
    // The writer thread stayed with the parent, and the lines still queued are the parent's to
    // write: the child starts with an empty queue, and a writer of its own at its first event.
    gWriterRunning.store(false);
    delete gQueue.exchange(new TraceEventQueue(kQueueSlots));
    close(gWakeFd.load());
    gWakeFd.store(eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK));
    gFlushLock.unlock();
    gSetupLock.unlock();
}

android::base::unique_fd OpenBuffer(const std::string& path) {
    std::error_code ignored;
    std::filesystem::create_directories(std::filesystem::path(path).parent_path(), ignored);
    android::base::unique_fd fd(
            open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_EXCL | O_CLOEXEC, 0644));
    if (fd >= 0) {
        WriteFully(fd.get(), kTraceBufferHeader, strlen(kTraceBufferHeader));
        return fd;
    }
    if (errno != EEXIST) return fd;
    return android::base::unique_fd(open(path.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC));
}

void CloseBufferLocked() {
    TraceEventQueue* queue = gQueue.load(std::memory_order_acquire);
    if (queue == nullptr) return;
    std::lock_guard<std::mutex> flush(gFlushLock);
    FlushLocked(queue);
    if (gBufferFd >= 0) close(gBufferFd);
    gBufferFd = -1;
}

bool OpenMarkerLocked() {
    if (gMarkerFd < 0) {
        for (const char* path : kMarkerPaths) {
            gMarkerFd = open(path, O_WRONLY | O_CLOEXEC);
            if (gMarkerFd >= 0) break;
        }
        if (gMarkerFd < 0) {
            PLOG(WARNING) << "cannot open the kernel's trace marker; tracing stays off";
            return false;
        }
        gMarkerWriteFd.store(gMarkerFd);
    }
    gSink.store(Sink::kMarker, std::memory_order_release);
    return true;
}

bool OpenBufferLocked(const std::string& root) {
    const std::string path = root + kBufferPath;
    android::base::unique_fd fd = OpenBuffer(path);
    if (fd < 0) {
        PLOG(WARNING) << "cannot open the trace buffer " << path << "; tracing stays off";
        return false;
    }
    if (gQueue.load() == nullptr) {
        gWakeFd.store(eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK));
        gQueue.store(new TraceEventQueue(kQueueSlots), std::memory_order_release);
        atexit(FlushAtExit);
        pthread_atfork(PrepareFork, AfterForkInParent, AfterForkInChild);
    }
    CloseBufferLocked();
    {
        std::lock_guard<std::mutex> flush(gFlushLock);
        gBufferFd = fd.release();
    }
    gSink.store(Sink::kBuffer, std::memory_order_release);
    StartWriterLocked();
    WakeWriter();  // a writer waiting without a time-out begins its rounds again
    return true;
}

void LoadTagsLocked() {
    char value[PROPERTY_VALUE_MAX];
    property_get(kTraceTagsProperty, value, "0");
    uint64_t tags = strtoull(value, nullptr, 0) & ATRACE_TAG_VALID_MASK;
    gTraceEnabledTags.store(0, std::memory_order_relaxed);
    CloseBufferLocked();
    gSink.store(Sink::kNone, std::memory_order_release);
    if (tags != 0) {
        const std::string root = DeviceRoot();
        if (!(root.empty() ? OpenMarkerLocked() : OpenBufferLocked(root))) tags = 0;
    }
    gTraceEnabledTags.store(tags, std::memory_order_relaxed);
    gTraceReady.store(true, std::memory_order_release);
}

}  // namespace

void SetUpTrace() {
    std::lock_guard<std::mutex> lock(gSetupLock);
    if (!gTraceReady.load(std::memory_order_relaxed)) LoadTagsLocked();
}

void WriteEvent(char kind, const char* name, const int64_t* value) {
    switch (gSink.load(std::memory_order_acquire)) {
        case Sink::kBuffer: {
            if (!gWriterRunning.load(std::memory_order_acquire)) StartWriter();
            TraceEventQueue* queue = gQueue.load(std::memory_order_acquire);
            const TraceThread& thread = CurrentThread();
            bool wake = false;
            queue->push(
                    [&](char* line, size_t capacity) {
                        timespec now;
                        clock_gettime(CLOCK_MONOTONIC, &now);
                        const uint64_t ns = static_cast<uint64_t>(now.tv_sec) * 1000000000u +
                                            static_cast<uint64_t>(now.tv_nsec);
                        return FormatTraceBufferLine(line, capacity, thread, sched_getcpu(), ns,
                                                     kind, name, value);
                    },
                    &wake);
            if (wake) WakeWriter();
            return;
        }
        case Sink::kMarker: {
            char payload[kTraceLineMax];
            const size_t length = FormatTraceMarker(payload, sizeof(payload), kind,
                                                    CurrentThread().pid, name, value);
            (void)!write(gMarkerWriteFd.load(std::memory_order_relaxed), payload, length);
            return;
        }
        case Sink::kNone:
            return;
    }
}

}  // namespace trace_detail

void TraceUpdateTags() {
    std::lock_guard<std::mutex> lock(trace_detail::gSetupLock);
    trace_detail::LoadTagsLocked();
}

void TraceFlush() {
    trace_detail::TraceEventQueue* queue = trace_detail::gQueue.load(std::memory_order_acquire);
    if (queue == nullptr) return;
    std::lock_guard<std::mutex> lock(trace_detail::gFlushLock);
    trace_detail::FlushLocked(queue);
}

}  // namespace platform
