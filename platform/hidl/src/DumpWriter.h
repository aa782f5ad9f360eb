/*
 * Writes IBase::debug dumps into descriptors that clients hand in, so that a server's binder
 * thread only composes a dump and never waits for its reader. What the descriptor takes at once
 * is written on the caller's thread; the rest is written on the runtime's event loop, to a
 * duplicate of the descriptor, as the reader drains it, until its deadline.
 */
#pragma once

#include <android-base/thread_annotations.h>
#include <android-base/unique_fd.h>
#include <hidl/DebugDump.h>

#include <chrono>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "ProcessState.h"

namespace android {
namespace hardware {

class DumpWriter {
  public:
    // What the writer holds at most for readers that have not drained yet: a descriptor each, and
    // the text. A dump that would pass either is dropped at once (ENOBUFS).
    static constexpr size_t kMaxPending = 64;
    static constexpr size_t kMaxPendingBytes = 16 * 1024 * 1024;

    static DumpWriter* self();

    void write(int fd, std::string text, std::chrono::milliseconds deadline,
               DumpCutShort onCutShort);

  private:
    friend class RuntimeTestAccess;  // tests/RuntimeTestAccess.h reads pending()

    // Dumps handed to the loop and not finished yet.
    size_t pending();

    enum class Kind { kSocket, kRegular, kOther };
    struct Dump {
        android::base::unique_fd fd;  // the loop's once it is handed there
        Kind kind;
        std::string text;
        size_t written = 0;
        std::chrono::steady_clock::time_point deadline;
        DumpCutShort onCutShort;
    };

    DumpWriter() = default;
    // Writes what |fd| takes now of |text|, from |*written| on, never waiting (a kOther |fd| is
    // the writer's own non-blocking one). 0 when all of it went, EAGAIN when the descriptor takes
    // no more for now, otherwise the errno that ends the dump.
    static int writeAvailable(int fd, Kind kind, const std::string& text, size_t* written);
    // The loop's callback for a dump's descriptor |fd|: writes what it takes (|events| 0: the
    // deadline passed) and waits for more, or ends the dump.
    ProcessState::LoopWait writeMore(const std::shared_ptr<Dump>& dump, int fd, uint32_t events);
    static void finish(Dump* dump, int error);

    // Guards the bounds only; nothing is called with it held.
    std::mutex mLock;
    size_t mPendingCount GUARDED_BY(mLock) = 0;
    size_t mPendingBytes GUARDED_BY(mLock) = 0;
};

}  // namespace hardware
}  // namespace android
