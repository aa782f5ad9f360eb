#include "TraceEventQueue.h"

#include <gtest/gtest.h>
#include <string.h>

#include <algorithm>
#include <string>
#include <vector>

namespace platform {
namespace trace_detail {
namespace {

bool Push(TraceEventQueue& queue, const std::string& line, bool* wake) {
    return queue.push(
            [&](char* out, size_t capacity) {
                const size_t n = std::min(line.size(), capacity);
                memcpy(out, line.data(), n);
                return n;
            },
            wake);
}

std::vector<std::string> Drain(TraceEventQueue& queue) {
    std::vector<std::string> lines;
    queue.drain([&](const char* line, size_t length) { lines.emplace_back(line, length); });
    return lines;
}

TEST(TraceEventQueueTest, KeepsOrderDropsWhenFullAndCountsTheDrops) {
    TraceEventQueue queue(4);
    std::vector<bool> wakes;
    for (const char* line : {"a", "b", "c", "d", "e", "f"}) {
        bool wake = false;
        const bool stored = Push(queue, line, &wake);
        EXPECT_EQ(stored, line[0] <= 'd') << line;
        if (stored) wakes.push_back(wake);
    }
    // Every half capacity of lines wakes the writer.
    EXPECT_EQ(wakes, (std::vector<bool>{false, true, false, true}));
    EXPECT_EQ(queue.takeDropped(), 2u);
    EXPECT_EQ(queue.takeDropped(), 0u);
    EXPECT_EQ(Drain(queue), (std::vector<std::string>{"a", "b", "c", "d"}));

    // The slots come round again.
    bool wake = false;
    EXPECT_TRUE(Push(queue, "g", &wake));
    EXPECT_TRUE(Push(queue, std::string(300, 'x'), &wake));  // cut to a slot
    const std::vector<std::string> lines = Drain(queue);
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0], "g");
    EXPECT_EQ(lines[1].size(), TraceEventQueue::kLineCapacity);
    EXPECT_TRUE(Drain(queue).empty());
}

}  // namespace
}  // namespace trace_detail
}  // namespace platform
