#include "ssc/Log.h"

#include <gtest/gtest.h>
#include <time.h>

#include <regex>
#include <sstream>
#include <thread>

#include "TickConverter.h"
#include "tests/TestLog.h"

namespace ssc {
namespace {

using ::testing::internal::CaptureStdout;
using ::testing::internal::GetCapturedStdout;

TEST(SscLogTest, LevelDecidesStandardOutputAndTheFileGetsEverything) {
    TestLog file;
    ASSERT_TRUE(file.open());
    CaptureStdout();
    log(LOG_LEVEL_INFO, "state %d", 1);
    log(LOG_LEVEL_DEBUG, "detail");
    log(LOG_LEVEL_VERBOSE, "trace");
    logFunc("void ssc::Connection::OnReconnect()", "-->");  // only at VERBOSE
    setLogLevel(LOG_LEVEL_ERROR);                           // gives WARN
    EXPECT_EQ(logLevel(), LOG_LEVEL_WARN);
    log(LOG_LEVEL_WARN, "odd");
    log(LOG_LEVEL_INFO, "quiet");
    log(LOG_LEVEL_ERROR, "bad");
    std::string out = GetCapturedStdout();
    EXPECT_EQ(out, "[INFO] state 1\n[WARN] odd\n[ERROR] bad\n");
    std::string text = file.text();
    EXPECT_NE(text.find("\n[INFO] state 1\n[DEBUG] detail\n[VERBOSE] trace\n[WARN] odd\n"
                        "[INFO] quiet\n[ERROR] bad\n"),
              std::string::npos)
            << text;
}

TEST(SscLogTest, FunctionTraceShowsTheShortNameAtVerboseOnly) {
    struct Case {
        const char* signature;
        const char* marker;
        const char* line;
    };
    const Case cases[] = {
            {"static void ssc::Connection::IndCallback(qmi_client_type, unsigned int, void *, "
             "unsigned int, void *)",
             "-->", "[VERBOSE] --> ssc::Connection::IndCallback\n"},
            {"void ssc::Connection::OnReconnect()", "<--",
             "[VERBOSE] <-- ssc::Connection::OnReconnect\n"},
            {"int ssc::Connection::SendRequest(const std::string &, sns_client_resp_msg_v01 *)",
             "===", "[VERBOSE] === ssc::Connection::SendRequest\n"},
            {"char *strdup(const char *)", "-->", "[VERBOSE] --> strdup\n"},
            {"no parenthesis here", "-->", "[VERBOSE] --> here\n"},
            {"int *pointer", "-->", "[VERBOSE] --> pointer\n"},
            {"bare", "-->", "[VERBOSE] --> bare\n"},
    };
    TestLog file;
    setLogLevel(LOG_LEVEL_VERBOSE);
    for (const Case& c : cases) {
        CaptureStdout();
        logFunc(c.signature, c.marker);
        EXPECT_EQ(GetCapturedStdout(), c.line) << c.signature;
    }
    setLogLevel(LOG_LEVEL_DEBUG);
    CaptureStdout();
    logFunc("void f()", "-->");
    EXPECT_EQ(GetCapturedStdout(), "");
}

TEST(SscLogTest, LogFileHeaderAppendAndSay) {
    TestLog file;
    ASSERT_TRUE(file.open());
    CaptureStdout();
    say("dump %d", 1);
    fsay("file only\n");
    EXPECT_EQ(GetCapturedStdout(), "dump 1");
    // Opening the same file again appends a second header after what is there.
    ASSERT_TRUE(openLogFile(file.path().c_str()));
    std::string text = file.text();
    std::regex header(R"(### \d{4}-\d\d-\d\d \d\d:\d\d:\d\d \d+ ###)");
    std::istringstream lines(text);
    std::string first, second, third;
    std::getline(lines, first);
    std::getline(lines, second);
    std::getline(lines, third);
    EXPECT_TRUE(std::regex_match(first, header)) << first;
    EXPECT_EQ(second, "dump 1file only");
    EXPECT_TRUE(std::regex_match(third, header)) << third;

    closeLogFile();
    CaptureStdout();
    log(LOG_LEVEL_ERROR, "after close");
    fsay("nowhere");
    EXPECT_EQ(GetCapturedStdout(), "[ERROR] after close\n");
    EXPECT_EQ(file.text().find("after close"), std::string::npos);
    EXPECT_FALSE(openLogFile("/nonexistent-folder/log.txt"));
}

TEST(SscLogTest, LinesOfThreadsLoggingAtOnceStayWhole) {
    setLogLevel(LOG_LEVEL_VERBOSE);
    CaptureStdout();
    constexpr int kLines = 2000;
    auto writer = [](const char* who) {
        for (int i = 0; i < kLines; ++i) log(LOG_LEVEL_VERBOSE, "%s line %d", who, i);
    };
    std::thread a(writer, "receiver");
    std::thread b(writer, "worker");
    a.join();
    b.join();
    const std::string out = GetCapturedStdout();
    setLogLevel(LOG_LEVEL_INFO);
    std::istringstream lines(out);
    std::string line;
    int whole = 0;
    while (std::getline(lines, line)) {
        EXPECT_TRUE(line.rfind("[VERBOSE] receiver line ", 0) == 0 ||
                    line.rfind("[VERBOSE] worker line ", 0) == 0)
                << line;
        ++whole;
    }
    EXPECT_EQ(whole, 2 * kLines);
}

// A frequency for the converters of the test, and how often they read it.
uint64_t gTestFrequency = 0;
int gFrequencyReads = 0;
uint64_t TestFrequency() {
    ++gFrequencyReads;
    return gTestFrequency;
}

TEST(SscLogTest, TicksToSeconds) {
    EXPECT_DOUBLE_EQ(ticksToSeconds(0), 0.0);
#if !defined(__aarch64__)
    EXPECT_DOUBLE_EQ(ticksToSeconds(kHostCounterFrequencyHz), 1.0);
    EXPECT_DOUBLE_EQ(ticksToSeconds(kHostCounterFrequencyHz / 2), 0.5);
#endif
    gFrequencyReads = 0;
    gTestFrequency = 1000;
    TickConverter kilohertz(TestFrequency);
    EXPECT_EQ(gFrequencyReads, 0);  // not before the first conversion
    EXPECT_DOUBLE_EQ(kilohertz.toSeconds(1000), 1.0);
    gTestFrequency = 0;
    EXPECT_DOUBLE_EQ(kilohertz.toSeconds(500), 0.5);  // read once, then kept
    EXPECT_EQ(gFrequencyReads, 1);
    TickConverter stopped(TestFrequency);
    EXPECT_DOUBLE_EQ(stopped.toSeconds(1000), -1.0);
}

#if defined(__aarch64__)
// The generic timer's virtual count, ordered after the instructions before it.
uint64_t ReadVirtualCount() {
    uint64_t ticks;
    asm volatile("isb; mrs %0, cntvct_el0" : "=r"(ticks) : : "memory");
    return ticks;
}

double MonotonicSeconds() {
    timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) / 1e9;
}

// Ticks the counter really made over a stretch of at least 200 ms, converted with the frequency
// the library read, must agree with the clock: the count lies between two clock readings on each
// side, so whatever the scheduler does in between only widens the bounds.
TEST(SscLogTest, TicksToSecondsFollowsTheGenericTimer) {
    EXPECT_EQ(ticksToSeconds(0), 0.0);  // a zero frequency would give -1.0
    double outer_start = MonotonicSeconds();
    uint64_t start = ReadVirtualCount();
    double inner_start = MonotonicSeconds();
    double inner_end;
    do {
        inner_end = MonotonicSeconds();
    } while (inner_end - inner_start < 0.2);
    uint64_t end = ReadVirtualCount();
    double outer_end = MonotonicSeconds();

    double seconds = ticksToSeconds(end - start);
    EXPECT_GE(seconds, (inner_end - inner_start) * 0.99);
    EXPECT_LE(seconds, (outer_end - outer_start) * 1.01);
}
#endif

}  // namespace
}  // namespace ssc
