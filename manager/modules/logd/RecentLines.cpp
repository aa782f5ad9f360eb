#include "RecentLines.h"

#include <string.h>

#include <algorithm>

namespace NimboLog {

void RecentLines::add(char priority, const char* tag, const char* line, size_t length) {
    std::lock_guard<std::mutex> lock(mLock);
    Slot& slot = mSlots[mNext];
    // "P tag: line", cut at the slot's end; plain copies, as this runs for every line forwarded.
    size_t used = 0;
    auto append = [&](const char* text, size_t size) {
        const size_t n = std::min(size, sizeof(slot.text) - used);
        memcpy(slot.text + used, text, n);
        used += n;
    };
    const char lead[2] = {priority, ' '};
    append(lead, sizeof(lead));
    append(tag, strlen(tag));
    append(": ", 2);
    append(line, length);
    slot.length = used;
    mNext = (mNext + 1) % kLines;
    mCount = std::min(mCount + 1, kLines);
}

std::vector<std::string> RecentLines::lines() {
    std::lock_guard<std::mutex> lock(mLock);
    std::vector<std::string> out;
    out.reserve(mCount);
    for (size_t i = 0; i < mCount; ++i) {
        const Slot& slot = mSlots[(mNext + kLines - mCount + i) % kLines];
        out.emplace_back(slot.text, slot.length);
    }
    return out;
}

}  // namespace NimboLog
