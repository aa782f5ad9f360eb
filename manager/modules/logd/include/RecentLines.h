/*
 * The last lines the log client forwarded, kept for the fault history: when the chip fails, its
 * own last words are part of the record. A fixed ring of fixed slots, so keeping a line costs a
 * copy and no allocation on the forwarding path.
 *
 * Thread-safe; mLock is a leaf, held only to copy a line in or out.
 */
#pragma once

#include <android-base/thread_annotations.h>
#include <stddef.h>

#include <array>
#include <mutex>
#include <string>
#include <vector>

namespace NimboLog {

class RecentLines {
  public:
    static constexpr size_t kLines = 32;
    static constexpr size_t kLineLength = 256;  // longer lines are cut

    void add(char priority, const char* tag, const char* line, size_t length) EXCLUDES(mLock);
    // The lines kept, oldest first.
    std::vector<std::string> lines() EXCLUDES(mLock);

  private:
    struct Slot {
        size_t length = 0;
        char text[kLineLength];
    };
    std::mutex mLock;
    std::array<Slot, kLines> mSlots GUARDED_BY(mLock);
    size_t mNext GUARDED_BY(mLock) = 0;   // slot the next line goes to
    size_t mCount GUARDED_BY(mLock) = 0;  // lines kept, up to kLines
};

}  // namespace NimboLog
