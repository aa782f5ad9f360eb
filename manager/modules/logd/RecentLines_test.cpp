#include "RecentLines.h"

#include <gtest/gtest.h>

#include <string>

namespace NimboLog {
namespace {

TEST(RecentLinesTest, KeepsTheLastLinesOldestFirstAndCutsLongOnes) {
    RecentLines recent;
    EXPECT_TRUE(recent.lines().empty());
    for (int i = 1; i <= 40; ++i) {
        const std::string text = "line " + std::to_string(i);
        recent.add('I', "tag", text.data(), text.size());
    }
    std::vector<std::string> lines = recent.lines();
    ASSERT_EQ(lines.size(), RecentLines::kLines);
    EXPECT_EQ(lines.front(), "I tag: line 9");
    EXPECT_EQ(lines.back(), "I tag: line 40");

    const std::string longLine(1000, 'x');
    recent.add('E', "cam", longLine.data(), longLine.size());
    lines = recent.lines();
    EXPECT_EQ(lines.back(), "E cam: " + std::string(RecentLines::kLineLength - 7, 'x'));
    EXPECT_EQ(lines.front(), "I tag: line 10");
}

}  // namespace
}  // namespace NimboLog
