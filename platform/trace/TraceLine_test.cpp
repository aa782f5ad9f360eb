#include "TraceLine.h"

#include <gtest/gtest.h>
#include <string.h>

#include <string>

namespace platform {
namespace trace_detail {
namespace {

std::string BufferLine(char kind, const char* name, const int64_t* value, size_t capacity = 1024) {
    TraceThread thread;
    thread.pid = 812;
    thread.tid = 845;
    strcpy(thread.comm, "HwBinder:812_1");
    char line[1024];
    const size_t length =
            FormatTraceBufferLine(line, capacity, thread, 1, 123456789012345ull, kind, name, value);
    EXPECT_EQ(length, strlen(line));
    return line;
}

TEST(TraceLineTest, EachKindAsTheKernelBufferShowsIt) {
    const int64_t counter = -42;
    const int64_t cookie = 7;
    const std::string prefix =
            "  HwBinder:812_1-845     (    812) [001] .... 123456.789012: tracing_mark_write: ";
    const struct {
        char kind;
        const char* name;
        const int64_t* value;
        const char* payload;
    } cases[] = {
            {'B', "startService", nullptr, "B|812|startService"},
            {'E', nullptr, nullptr, "E|812"},
            {'C', "chip state", &counter, "C|812|chip state|-42"},
            {'S', "service 7", &cookie, "S|812|service 7|7"},
            {'F', "service 7", &cookie, "F|812|service 7|7"},
            {'I', "watchdog timeout", nullptr, "I|812|watchdog timeout"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(BufferLine(c.kind, c.name, c.value), prefix + c.payload + "\n") << c.kind;
        char marker[256];
        FormatTraceMarker(marker, sizeof(marker), c.kind, 812, c.name, c.value);
        EXPECT_STREQ(marker, c.payload);
    }
}

TEST(TraceLineTest, NamesLoseControlCharactersAndLongOnesKeepTheirValue) {
    const int64_t value = 123456;
    EXPECT_NE(BufferLine('C', "two\nlines\tand\x7f", &value).find("|two lines and |123456\n"),
              std::string::npos);

    const std::string longName(600, 'x');
    const std::string line = BufferLine('C', longName.c_str(), &value, 200);
    EXPECT_EQ(line.size(), 199u);  // cut to the capacity
    EXPECT_EQ(line.substr(line.size() - 8), "|123456\n");

    char marker[32];
    EXPECT_EQ(FormatTraceMarker(marker, sizeof(marker), 'B', 1, longName.c_str(), nullptr), 31u);
}

TEST(TraceLineTest, ShortThreadNamesArePaddedAndLongNumbersWiden) {
    TraceThread thread;
    thread.pid = 12345678;
    thread.tid = 12345679;
    strcpy(thread.comm, "sh");
    char line[256];
    FormatTraceBufferLine(line, sizeof(line), thread, 12, 5000, 'E', nullptr, nullptr);
    EXPECT_STREQ(line,
                 "              sh-12345679 (12345678) [012] ....     0.000005: "
                 "tracing_mark_write: E|12345678\n");
}

}  // namespace
}  // namespace trace_detail
}  // namespace platform
