// Helpers for IBase::debug dumps: the server writes into a descriptor a client handed in, the
// client reads it to its end.
#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <thread>

namespace android {
namespace hardware {

// Called when a dump could not be written whole: |written| of |total| bytes went; |error| is the
// cause (errno): EPIPE when the reader closed its end, ETIMEDOUT when it did not drain in time,
// ENOBUFS when the runtime already holds as many dumps as it keeps for slow readers.
using DumpCutShort = std::function<void(size_t written, size_t total, int error)>;

// Writes a dump into |fd|, a descriptor a client handed to IBase::debug, and returns at once: a
// binder thread never waits for the reader. What the descriptor takes now is written now; the
// rest is written on the runtime's event loop, to a duplicate of |fd|, as the reader
// drains it, until |deadline| passes. The descriptor's flags, which the client shares, are left
// as they are. A reader that reads to end of file gets the whole dump (its end of file comes once
// the writer is done); one that does not drain in time loses the rest, and |onCutShort| is
// called, on the loop's polling thread or, when the dump ends at once, on the caller's.
void writeDump(int fd, std::string text, std::chrono::milliseconds deadline,
               DumpCutShort onCutShort);

// Reads a descriptor to its end on a thread of its own, so that a dump of any size can be read
// while the call that writes it is still in progress.
class DumpReader {
  public:
    explicit DumpReader(int readFd);  // takes ownership of |readFd|
    ~DumpReader();
    DumpReader(const DumpReader&) = delete;
    DumpReader& operator=(const DumpReader&) = delete;

    // Waits until the writers have closed their ends and returns everything read.
    std::string finish();

  private:
    struct State {
        int fd;
        std::string text;
    };
    // Shared with the thread, which may outlive a reader dropped before its writers closed.
    std::shared_ptr<State> mState;
    std::thread mThread;
};

}  // namespace hardware
}  // namespace android
