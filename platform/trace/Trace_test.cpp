// Trace events under a device root: enabled by the property, written as the kernel's trace
// buffer shows them, whole and in each thread's order however many threads write at once.

#include "platform/Trace.h"

#include <android-base/file.h>
#include <android-base/strings.h>
#include <cutils/properties.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <testing/TempDeviceRoot.h>
#include <testing/WaitFor.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <regex>
#include <string>
#include <thread>
#include <vector>

namespace platform {
namespace {

// One parsed buffer line.
struct Line {
    std::string comm;
    int tid = 0;
    int pid = 0;
    uint64_t timeUs = 0;
    std::string payload;
};

uint64_t MonotonicUs() {
    timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<uint64_t>(now.tv_sec) * 1000000 + now.tv_nsec / 1000;
}

class TraceTest : public ::testing::Test {
  protected:
    void SetUp() override { enable("0xc00"); }
    void TearDown() override {
        property_set(kTraceTagsProperty, "");
        TraceUpdateTags();
    }

    void enable(const char* tags) {
        property_set(kTraceTagsProperty, tags);
        TraceUpdateTags();
    }
    std::string bufferPath() const { return root.resolve("/sys/kernel/tracing/trace"); }
    std::string text() {
        TraceFlush();
        std::string content;
        android::base::ReadFileToString(bufferPath(), &content);
        return content;
    }
    // The event lines; every other line must be a comment or a lost-events note.
    std::vector<Line> lines(uint64_t* lost = nullptr) {
        static const std::regex kLine(
                R"(^ *(.{1,15})-(\d+) +\( *(\d+)\) \[\d{3}\] \.\.\.\. +(\d+)\.(\d{6}): )"
                R"(tracing_mark_write: (.*)$)");
        static const std::regex kLost(R"(^\[LOST (\d+) EVENTS\]$)");
        std::vector<Line> result;
        for (const std::string& text : android::base::Split(text(), "\n")) {
            std::smatch m;
            if (text.empty() || text[0] == '#') continue;
            if (std::regex_match(text, m, kLost)) {
                if (lost != nullptr) *lost += std::stoull(m[1]);
                continue;
            }
            if (!std::regex_match(text, m, kLine)) {
                ADD_FAILURE() << "not a buffer line: '" << text << "'";
                continue;
            }
            result.push_back({m[1], std::stoi(m[2]), std::stoi(m[3]),
                              std::stoull(m[4]) * 1000000 + std::stoull(m[5]), m[6]});
        }
        return result;
    }
    std::vector<std::string> payloads() {
        std::vector<std::string> result;
        for (const Line& line : lines()) result.push_back(line.payload);
        return result;
    }

    testing_support::TempDeviceRoot root;
};

TEST_F(TraceTest, EveryKindOfEventWithTheThreadAndTheTime) {
    prctl(PR_SET_NAME, "trace-test");
    const uint64_t before = MonotonicUs();
    {
        TRACE_SCOPE("outer");
        TraceCounter(kTraceTagCameraHal, "chip state", 3);
        TraceAsyncBegin(kTraceTagCameraHal, "service 5", 5);
        TraceAsyncEnd(kTraceTagCameraHal, "service 5", 5);
        TraceInstant(kTraceTagCameraHal, "watchdog timeout");
    }
    const uint64_t after = MonotonicUs();

    const std::string pid = std::to_string(getpid());
    const std::vector<Line> events = lines();
    std::vector<std::string> seen;
    for (const Line& line : events) {
        seen.push_back(line.payload);
        EXPECT_EQ(line.comm, "trace-test");
        EXPECT_EQ(line.tid, gettid());
        EXPECT_EQ(line.pid, getpid());
        EXPECT_GE(line.timeUs, before);
        EXPECT_LE(line.timeUs, after);
    }
    EXPECT_EQ(seen,
              (std::vector<std::string>{"B|" + pid + "|outer", "C|" + pid + "|chip state|3",
                                        "S|" + pid + "|service 5|5", "F|" + pid + "|service 5|5",
                                        "I|" + pid + "|watchdog timeout", "E|" + pid}));
    EXPECT_TRUE(android::base::StartsWith(text(), "# tracer: nop\n"));
}

TEST_F(TraceTest, TheCategoriesOfThePropertyDecide) {
    const struct {
        const char* property;
        bool cameraOrHal;
    } cases[] = {
            {"", false},    {"0", false},   {"0x400", true}, {"0x800", true},
            {"3072", true}, {"0x2", false}, {"junk", false}, {"0xffffffffffffffff", true},
    };
    for (const auto& c : cases) {
        enable(c.property);
        EXPECT_EQ(TraceEnabled(kTraceTagCameraHal), c.cameraOrHal) << c.property;
        TraceInstant(kTraceTagCameraHal, c.property);
    }
    std::vector<std::string> expected;
    for (const auto& c : cases) {
        if (c.cameraOrHal) expected.push_back("I|" + std::to_string(getpid()) + "|" + c.property);
    }
    EXPECT_EQ(payloads(), expected);
}

TEST_F(TraceTest, OffRecordsNothingAndASectionBegunWhileOffNeverEnds) {
    enable("0");
    TraceInstant(kTraceTagCameraHal, "not recorded");
    {
        TRACE_SCOPE("begun while off");
        enable("0xc00");
    }
    EXPECT_EQ(payloads(), std::vector<std::string>{});
}

TEST_F(TraceTest, ManyThreadsAtOnceLoseNoLineAndKeepEachThreadsOrder) {
    constexpr int kThreads = 4;
    constexpr int kEvents = 1000;  // all fit the queue's 4096 slots, even with the writer idle
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([t] {
            const std::string name = "thread " + std::to_string(t);
            for (int i = 0; i < kEvents; ++i) {
                TraceCounter(kTraceTagCameraHal, name.c_str(), i);
            }
        });
    }
    for (std::thread& thread : threads) thread.join();

    uint64_t lost = 0;
    const std::vector<Line> events = lines(&lost);
    EXPECT_EQ(lost, 0u);
    EXPECT_EQ(events.size(), static_cast<size_t>(kThreads * kEvents));
    std::map<int, std::pair<int64_t, uint64_t>> last;  // tid -> last value and time
    for (const Line& line : events) {
        const size_t bar = line.payload.rfind('|');
        ASSERT_NE(bar, std::string::npos) << line.payload;
        const int64_t value = std::stoll(line.payload.substr(bar + 1));
        auto [entry, first] = last.try_emplace(line.tid, value, line.timeUs);
        if (first) continue;
        EXPECT_GT(value, entry->second.first) << "thread " << line.tid;
        EXPECT_GE(line.timeUs, entry->second.second) << "thread " << line.tid;
        entry->second = {value, line.timeUs};
    }
    EXPECT_EQ(last.size(), static_cast<size_t>(kThreads));
}

TEST_F(TraceTest, TheWriterThreadAppendsWithoutAFlush) {
    TraceInstant(kTraceTagCameraHal, "written by the writer thread");
    EXPECT_TRUE(testing_support::WaitFor([&] {
        std::string content;
        android::base::ReadFileToString(bufferPath(), &content);
        return content.find("|written by the writer thread\n") != std::string::npos;
    }));
}

TEST_F(TraceTest, ANewDeviceRootGetsTheEventsThatFollow) {
    TraceInstant(kTraceTagCameraHal, "first");
    testing_support::TempDeviceRoot second;
    TraceUpdateTags();  // the property store moved with the root: tracing is off there
    EXPECT_FALSE(TraceEnabled(kTraceTagCameraHal));
    enable("0x800");
    TraceInstant(kTraceTagCameraHal, "second");
    TraceFlush();

    std::string there;
    android::base::ReadFileToString(second.resolve("/sys/kernel/tracing/trace"), &there);
    EXPECT_EQ(there.find("|first\n"), std::string::npos);
    EXPECT_NE(there.find("|second\n"), std::string::npos);
    EXPECT_NE(text().find("|first\n"), std::string::npos);
    EXPECT_EQ(text().find("|second\n"), std::string::npos);
    enable("");
}

// Whether a thread of this process has the name |name|.
bool HasThreadNamed(const std::string& name) {
    std::error_code error;
    for (const auto& task : std::filesystem::directory_iterator("/proc/self/task", error)) {
        std::string comm;
        if (android::base::ReadFileToString(task.path().string() + "/comm", &comm) &&
            android::base::Trim(comm) == name) {
            return true;
        }
    }
    return false;
}

TEST_F(TraceTest, AForkedChildWritesItsOwnEventsOnly) {
    // The writer thread is let start first: the sanitizers' allocator is not fork-safe, and a
    // thread still setting itself up at the fork leaves the child its allocator lock, taken.
    TraceInstant(kTraceTagCameraHal, "parent starts its writer");
    ASSERT_TRUE(testing_support::WaitFor([] { return HasThreadNamed("TraceWriter"); }));
    TraceInstant(kTraceTagCameraHal, "parent before fork");  // still queued at the fork
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        TraceInstant(kTraceTagCameraHal, "child");
        exit(0);  // the exit flushes the child's queue
    }
    int status = 0;
    const bool exited = testing_support::WaitFor(
            [&] { return waitpid(child, &status, WNOHANG) == child; }, std::chrono::seconds(20));
    if (!exited) {
        kill(child, SIGKILL);
        waitpid(child, &status, 0);
    }
    ASSERT_TRUE(exited) << "the child did not exit";
    ASSERT_TRUE(WIFEXITED(status));

    std::vector<std::string> seen = payloads();
    std::vector<std::string> expected{"I|" + std::to_string(child) + "|child",
                                      "I|" + std::to_string(getpid()) + "|parent starts its writer",
                                      "I|" + std::to_string(getpid()) + "|parent before fork"};
    std::sort(seen.begin(), seen.end());
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(seen, expected);
}

}  // namespace
}  // namespace platform
