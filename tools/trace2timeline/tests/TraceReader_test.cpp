#include "TraceReader.h"

#include <gtest/gtest.h>

#include <sstream>

namespace trace2timeline {
namespace {

TEST(TraceReaderTest, LinesOfEveryKindAndColumnLayout) {
    const struct {
        const char* line;
        char kind;
        int pid;
        int tid;
        const char* thread;
        int64_t timeUs;
        const char* name;
        int64_t value;
    } cases[] = {
            {"   nimbomanagerd-812     (    812) [001] .... 123456.789012: tracing_mark_write: "
             "B|812|startService",
             'B', 812, 812, "nimbomanagerd", 123456789012, "startService", 0},
            // No process column, kernel flags, a thread name with blanks and dashes.
            {" Binder thread-x-845 [000] d..1   12.000001: tracing_mark_write: E|812", 'E', 812,
             845, "Binder thread-x", 12000001, "", 0},
            // Nanoseconds are cut to microseconds; an unknown process column.
            {"<...>-9 (-------) [003] 7.123456789: tracing_mark_write: C|9|chip state|-3", 'C', 9,
             9, "<...>", 7123456, "chip state", -3},
            {"a-1 (1) [000] .... 1.5: tracing_mark_write: S|1|service 5|5", 'S', 1, 1, "a", 1500000,
             "service 5", 5},
            {"a-1 (1) [000] .... 1.000002: tracing_mark_write: F|1|x|y|7", 'F', 1, 1, "a", 1000002,
             "x|y", 7},
            {"a-2 (1) [000] .... 2.000000: tracing_mark_write: I|1|fatal: watchdog timeout", 'I', 1,
             2, "a", 2000000, "fatal: watchdog timeout", 0},
            // An end without its pid takes the process column.
            {"a-2 (1) [000] .... 2.000000: tracing_mark_write: E", 'E', 1, 2, "a", 2000000, "", 0},
    };
    for (const auto& c : cases) {
        TraceEvent event;
        std::string error;
        ASSERT_TRUE(ParseTraceLine(c.line, &event, &error)) << c.line << ": " << error;
        EXPECT_EQ(event.kind, c.kind) << c.line;
        EXPECT_EQ(event.pid, c.pid) << c.line;
        EXPECT_EQ(event.tid, c.tid) << c.line;
        EXPECT_EQ(event.thread, c.thread) << c.line;
        EXPECT_EQ(event.timeUs, c.timeUs) << c.line;
        EXPECT_EQ(event.name, c.name) << c.line;
        EXPECT_EQ(event.value, c.value) << c.line;
    }
}

TEST(TraceReaderTest, LinesThatAreNotEventsSayWhy) {
    const struct {
        const char* line;
        const char* error;
    } cases[] = {
            {"a-1 [000] 1.0: sched_switch: prev_comm=a", "not a trace-marker line"},
            {"a-1 [000] .... x.1: tracing_mark_write: B|1|n", "no time stamp"},
            {"a-1 .... 1.000000: tracing_mark_write: B|1|n", "no CPU column"},
            {"a1 (1) [000] .... 1.000000: tracing_mark_write: B|1|n", "<thread>-<tid>"},
            {"a-1 (x) [000] .... 1.000000: tracing_mark_write: B|1|n", "process column"},
            {"a-1 [000] .... 1.000000: tracing_mark_write: B|1", "has no name"},
            {"a-1 [000] .... 1.000000: tracing_mark_write: B|one|n", "has no pid"},
            {"a-1 [000] .... 1.000000: tracing_mark_write: C|1|n", "C|pid|name|value"},
            {"a-1 [000] .... 1.000000: tracing_mark_write: C|1|n|lots", "C|pid|name|value"},
            {"a-1 [000] .... 1.000000: tracing_mark_write: S|1|n|", "S|pid|name|cookie"},
            {"a-1 [000] .... 1.000000: tracing_mark_write: X|1|n", "unknown marker \"X\""},
            {"a-1 [000] .... 1.000000: tracing_mark_write: hello", "not an event marker"},
            {"a-1 [000] .... 1.000000: tracing_mark_write: ", "empty trace marker"},
    };
    for (const auto& c : cases) {
        TraceEvent event;
        std::string error;
        EXPECT_FALSE(ParseTraceLine(c.line, &event, &error)) << c.line;
        EXPECT_NE(error.find(c.error), std::string::npos) << c.line << ": " << error;
    }
}

TEST(TraceReaderTest, AWholeFileWithCommentsLostEventsBadLinesAndACutLastLine) {
    std::istringstream input(
            "# tracer: nop\n"
            "#\n"
            "\n"
            "a-1 (1) [000] .... 1.000000: tracing_mark_write: B|1|first\n"
            "garbage\n"
            "[LOST 3 EVENTS]\n"
            "a-1 (1) [000] .... 1.000010: tracing_mark_write: E|1\n"
            "a-1 (1) [000] .... 1.000020: tracing_mark_write: B|1|cut sh");
    const TraceReadResult result = ReadTrace(input);
    EXPECT_EQ(result.lines, 8);
    ASSERT_EQ(result.events.size(), 2u);
    EXPECT_EQ(result.events[0].line, 4);
    EXPECT_EQ(result.events[1].line, 7);
    const std::vector<Problem> problems = result.problems.listed();
    ASSERT_EQ(problems.size(), 3u);
    EXPECT_EQ(problems[0].line, 5);
    EXPECT_EQ(problems[0].severity, Problem::kError);
    EXPECT_EQ(problems[1].line, 6);
    EXPECT_EQ(problems[1].severity, Problem::kWarning);
    EXPECT_NE(problems[1].message.find("3 events were lost"), std::string::npos);
    EXPECT_EQ(problems[2].line, 8);
    EXPECT_NE(problems[2].message.find("ends in the middle of this line"), std::string::npos);
}

TEST(TraceReaderTest, AFloodOfBadLinesKeepsAThousandMessagesAndCountsTheRest) {
    std::string text;
    for (int i = 0; i < 5000; ++i) text += "cpu busy\n";
    text += "[LOST 2 EVENTS]\n";
    std::istringstream input(text);
    const TraceReadResult result = ReadTrace(input);
    const std::vector<Problem> problems = result.problems.listed();
    ASSERT_EQ(problems.size(), ProblemList::kMaxListed);
    EXPECT_EQ(problems.front().line, 1);
    EXPECT_EQ(problems.back().line, 1000);
    EXPECT_EQ(result.problems.total(), 5001u);
    EXPECT_EQ(result.problems.errors(), 5000u);
}

// Problems found out of line order keep the first lines, whatever came first.
TEST(TraceReaderTest, TheProblemsListedAreTheFirstByLine) {
    ProblemList list;
    for (int line = 3000; line >= 1; --line) list.add(line, Problem::kWarning, "w");
    list.add(0, Problem::kError, "not tied to a line");
    const std::vector<Problem> problems = list.listed();
    ASSERT_EQ(problems.size(), ProblemList::kMaxListed);
    EXPECT_EQ(problems[0].line, 0);
    EXPECT_EQ(problems[1].line, 1);
    EXPECT_EQ(problems.back().line, 999);
    EXPECT_EQ(list.total(), 3001u);
    EXPECT_EQ(list.errors(), 1u);
}

TEST(TraceReaderTest, MessagesKeepControlCharactersPrintable) {
    const struct {
        std::string in;
        std::string out;
    } cases[] = {
            {"plain °C", "plain °C"},
            {"\x1b]0;title\x07\x1b[2J", "\\x1b]0;title\\x07\\x1b[2J"},
            {"tab\tnew\nline\x7f", "tab\\x09new\\x0aline\\x7f"},
            {"\xc2\x9b"
             "31m",
             "\\xc2\\x9b"
             "31m"},                     // the C1 control CSI
            {"\xff\xc3", "\\xff\\xc3"},  // not UTF-8
    };
    for (const auto& c : cases) EXPECT_EQ(Printable(c.in), c.out) << c.in;

    std::istringstream input("a-1 [000] .... 1.000000: tracing_mark_write: \x1b[31mred\n");
    const std::vector<Problem> problems = ReadTrace(input).problems.listed();
    ASSERT_EQ(problems.size(), 1u);
    EXPECT_EQ(problems[0].message.find('\x1b'), std::string::npos);
    EXPECT_NE(problems[0].message.find("\"\\x1b[31mred\""), std::string::npos)
            << problems[0].message;
}

}  // namespace
}  // namespace trace2timeline
