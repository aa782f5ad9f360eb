#include "RecentLines.h"

#include <stdio.h>
#include <string.h>

#include <algorithm>

namespace NimboLog {

void RecentLines::add(char priority, const char* tag, const char* line, size_t length) {
    std::lock_guard<std::mutex> lock(mLock);
    Slot& slot = mSlots[mNext];
    int prefix = snprintf(slot.text, sizeof(slot.text), "%c %s: ", priority, tag);
    size_t used = prefix < 0 ? 0 : std::min(static_cast<size_t>(prefix), sizeof(slot.text) - 1);
    const size_t copied = std::min(length, sizeof(slot.text) - used);
    memcpy(slot.text + used, line, copied);
    slot.length = used + copied;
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
