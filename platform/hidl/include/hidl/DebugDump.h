// Helpers for IBase::debug dumps: the server writes into a descriptor a client handed in, the
// client reads it while the call is in progress.
#pragma once

#include <chrono>
#include <memory>
#include <string>
#include <thread>

namespace android {
namespace hardware {

// Writes |text| to |fd| without blocking for longer than |deadline| in all: the descriptor is
// written without blocking and polled for room until the deadline passes. Returns the number of
// bytes written; fewer than text.size() when the reader closed its end, did not drain in time or
// the descriptor failed (errno tells which; ETIMEDOUT for the deadline). The descriptor's own
// flags are put back before returning, as the client shares them.
size_t writeDumpWithDeadline(int fd, const std::string& text, std::chrono::milliseconds deadline);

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
