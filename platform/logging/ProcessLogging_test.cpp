// The process's logger: the filter of ANDROID_LOG_TAGS, the threadtime lines, and, in a child
// process that installs it, what both logging libraries write and what the trace records.
#define LOG_TAG "based"

#include "platform/ProcessLogging.h"

#include <android-base/file.h>
#include <android-base/logging.h>
#include <android-base/strings.h>
#include <android/log.h>
#include <cutils/properties.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <testing/TempDeviceRoot.h>
#include <unistd.h>

#include <functional>
#include <regex>
#include <string>
#include <vector>

#include "platform/Trace.h"

namespace platform {
namespace {

TEST(LogTagFilterTest, TagsAndSeveritiesFilterAsTheLogViewerDoes) {
    struct Case {
        const char* tags;
        int priority;
        const char* tag;
        bool loggable;
    };
    const Case cases[] = {
            {"", ANDROID_LOG_INFO, "any", true},
            {"", ANDROID_LOG_DEBUG, "any", false},
            {"*:v", ANDROID_LOG_VERBOSE, "any", true},
            {"*:W", ANDROID_LOG_INFO, "any", false},
            {"*:w", ANDROID_LOG_WARN, "any", true},
            {"NimboManagerServer:d", ANDROID_LOG_DEBUG, "NimboManagerServer", true},
            {"NimboManagerServer:d", ANDROID_LOG_DEBUG, "NimboPowerKite", false},
            {"NimboManagerServer:d", ANDROID_LOG_INFO, "NimboPowerKite", true},
            {"NimboManagerServer:s *:v", ANDROID_LOG_FATAL, "NimboManagerServer", false},
            {"NimboManagerServer:s *:v", ANDROID_LOG_VERBOSE, "LogClient", true},
            {"*:e  LogClient:i", ANDROID_LOG_INFO, "LogClient", true},
            {"*:e  LogClient:i", ANDROID_LOG_WARN, "trace", false},
            {"*:s", ANDROID_LOG_FATAL, "any", false},
            {"a:b:d", ANDROID_LOG_DEBUG, "a:b", true},
    };
    for (const Case& c : cases) {
        LogTagFilter filter;
        std::string error;
        ASSERT_TRUE(filter.parse(c.tags, &error)) << c.tags << ": " << error;
        EXPECT_EQ(filter.loggable(c.priority, c.tag), c.loggable)
                << "'" << c.tags << "' priority " << c.priority << " tag " << c.tag;
    }

    LogTagFilter filter;
    EXPECT_EQ(filter.lowestPriority(), ANDROID_LOG_INFO);
    ASSERT_TRUE(filter.parse("*:w LogClient:d", nullptr));
    EXPECT_EQ(filter.lowestPriority(), ANDROID_LOG_DEBUG);
    for (const char* bad : {"LogClient", "LogClient:x", "LogClient:dd", ":d", "*:d LogClient:"}) {
        std::string error;
        EXPECT_FALSE(filter.parse(bad, &error)) << bad;
        EXPECT_NE(error.find("is not TAG:PRIORITY"), std::string::npos) << error;
        // A bad setting changes nothing.
        EXPECT_TRUE(filter.loggable(ANDROID_LOG_DEBUG, "LogClient"));
        EXPECT_FALSE(filter.loggable(ANDROID_LOG_INFO, "other"));
    }
}

TEST(FormatLogLinesTest, ThreadtimeAndMonotonicLines) {
    setenv("TZ", "UTC0", 1);
    tzset();
    // 2027-01-04 05:57:49.123456789 UTC
    const timespec when{1799042269, 123456789};
    EXPECT_EQ(FormatLogLines(LogClock::kRealtime, when, 1575, 1587, ANDROID_LOG_INFO,
                             "NimboManagerServer", "startService: service 5"),
              "01-04 05:57:49.123  1575  1587 I NimboManagerServer: startService: service 5\n");
    EXPECT_EQ(FormatLogLines(LogClock::kRealtime, when, 7, 8, ANDROID_LOG_WARN, "vlog", "x"),
              "01-04 05:57:49.123     7     8 W vlog    : x\n");
    // The trace's clock and form: seconds with microseconds.
    EXPECT_EQ(FormatLogLines(LogClock::kMonotonic, timespec{18211, 204518999}, 4117, 4120,
                             ANDROID_LOG_ERROR, "LogClient", "two\nlines"),
              " 18211.204518  4117  4120 E LogClient: two\n"
              " 18211.204518  4117  4120 E LogClient: lines\n");
    EXPECT_EQ(
            FormatLogLines(LogClock::kMonotonic, timespec{5, 0}, 1, 1, ANDROID_LOG_DEBUG, "t", ""),
            "     5.000000     1     1 D t       : \n");
}

// Runs |body| in a child with |env| set and the logger installed; returns its standard error.
std::string RunLogging(const std::vector<std::pair<const char*, const char*>>& env,
                       const std::function<void()>& body, const std::string& dir) {
    const std::string path = dir + "/stderr.txt";
    const pid_t pid = fork();
    if (pid == 0) {
        const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        dup2(fd, STDERR_FILENO);
        for (const auto& [name, value] : env) setenv(name, value, 1);
        SetUpProcessLogging("/some/where/logtest");
        body();
        TraceFlush();
        _exit(0);
    }
    int status = 0;
    EXPECT_EQ(waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    std::string text;
    android::base::ReadFileToString(path, &text);
    return text;
}

class ProcessLoggingTest : public ::testing::Test {
  protected:
    testing_support::TempDeviceRoot root;
};

TEST_F(ProcessLoggingTest, BothLibrariesWriteThreadtimeLinesFilteredByTag) {
    const std::string err = RunLogging(
            {{"ANDROID_LOG_TAGS", "based:d loud:v quiet:s *:w"}},
            [] {
                LOG(DEBUG) << "base debug";
                LOG(VERBOSE) << "base verbose";
                __android_log_print(ANDROID_LOG_VERBOSE, "loud", "liblog verbose %d", 1);
                __android_log_print(ANDROID_LOG_ERROR, "quiet", "liblog error");
                __android_log_print(ANDROID_LOG_INFO, "other", "other info");
                __android_log_write(ANDROID_LOG_WARN, "other", "other warning");
                __android_log_write(ANDROID_LOG_WARN, nullptr, "untagged warning");
            },
            root.path());
    const std::vector<std::string> lines = android::base::Split(err, "\n");
    ASSERT_EQ(lines.size(), 5u) << err;
    const std::string ids = std::string(" +\\d+ +\\d+ ");
    const std::vector<std::string> expected = {
            "D based   : base debug", "V loud    : liblog verbose 1", "W other   : other warning",
            "W logtest : untagged warning"};
    for (size_t i = 0; i < expected.size(); ++i) {
        EXPECT_TRUE(std::regex_match(
                lines[i], std::regex(R"(\d\d-\d\d \d\d:\d\d:\d\d\.\d{3})" + ids + expected[i])))
                << lines[i];
    }
    EXPECT_EQ(lines[4], "");
}

TEST_F(ProcessLoggingTest, MalformedTagsAreReportedAndIgnored) {
    const std::string err = RunLogging(
            {{"ANDROID_LOG_TAGS", "based:q"}, {"LOG_CLOCK", "boot"}},
            [] {
                LOG(DEBUG) << "hidden";
                LOG(INFO) << "shown";
            },
            root.path());
    EXPECT_NE(err.find("W logtest : ANDROID_LOG_TAGS ignored: 'based:q' is not TAG:PRIORITY"),
              std::string::npos)
            << err;
    EXPECT_NE(err.find("LOG_CLOCK ignored: 'boot'"), std::string::npos) << err;
    EXPECT_EQ(err.find("hidden"), std::string::npos) << err;
    EXPECT_NE(err.find("I based   : shown"), std::string::npos) << err;
}

uint64_t MonotonicUs() {
    timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<uint64_t>(now.tv_sec) * 1000000 + now.tv_nsec / 1000;
}

TEST_F(ProcessLoggingTest, TracedLinesShareTheTraceClock) {
    ASSERT_EQ(property_set(kTraceTagsProperty, "0xc00"), 0);
    const std::string longMessage(400, 'x');
    const uint64_t before = MonotonicUs();
    const std::string err = RunLogging(
            {{"LOG_CLOCK", "monotonic"}},
            [&] {
                LOG(WARNING) << "first\nsecond";
                __android_log_print(ANDROID_LOG_ERROR, "LogClient", "%s", longMessage.c_str());
                // liblog hands a message whole: two lines, the second ending its line.
                __android_log_write(ANDROID_LOG_INFO, "LogClient", "third\nfourth\n");
                LOG(DEBUG) << "filtered out, not traced";
            },
            root.path());
    const uint64_t after = MonotonicUs();

    const std::vector<std::string> lines = android::base::Split(err, "\n");
    ASSERT_EQ(lines.size(), 6u) << err;
    std::smatch m;
    ASSERT_TRUE(std::regex_match(lines[0], m,
                                 std::regex(R"( *(\d+)\.(\d{6}) +(\d+) +\d+ W based   : first)")))
            << lines[0];
    const uint64_t logged = std::stoull(m[1]) * 1000000 + std::stoull(m[2]);
    EXPECT_GE(logged, before);
    EXPECT_LE(logged, after);
    const std::string pid = m[3];
    EXPECT_TRUE(
            std::regex_match(lines[1], std::regex(R"( *\d+\.\d{6} +\d+ +\d+ W based   : second)")));
    EXPECT_TRUE(
            std::regex_match(lines[3], std::regex(R"( *\d+\.\d{6} +\d+ +\d+ I LogClient: third)")));
    EXPECT_TRUE(std::regex_match(lines[4],
                                 std::regex(R"( *\d+\.\d{6} +\d+ +\d+ I LogClient: fourth)")));
    EXPECT_EQ(lines[5], "");

    std::string trace;
    ASSERT_TRUE(android::base::ReadFileToString(root.resolve("/sys/kernel/tracing/trace"), &trace));
    std::vector<std::string> instants;
    std::vector<uint64_t> times;
    const std::regex kInstant(R"(.* (\d+)\.(\d{6}): tracing_mark_write: I\|(\d+)\|(.*))");
    for (const std::string& line : android::base::Split(trace, "\n")) {
        if (std::regex_match(line, m, kInstant)) {
            EXPECT_EQ(m[3], pid);
            times.push_back(std::stoull(m[1]) * 1000000 + std::stoull(m[2]));
            instants.push_back(m[4]);
        }
    }
    ASSERT_EQ(instants.size(), 5u) << trace;
    EXPECT_EQ(instants[0], "log W based: first");
    EXPECT_EQ(instants[1], "log W based: second");
    // Cut to what a trace line holds.
    EXPECT_TRUE(android::base::StartsWith(instants[2], "log E LogClient: xxxx")) << instants[2];
    EXPECT_LT(instants[2].size(), 244u);
    EXPECT_EQ(instants[3], "log I LogClient: third");
    EXPECT_EQ(instants[4], "log I LogClient: fourth");
    // The instant and the line are stamped on the same clock, the instant just after.
    EXPECT_GE(times[0], logged);
    EXPECT_LE(times[0], after);
}

}  // namespace
}  // namespace platform
