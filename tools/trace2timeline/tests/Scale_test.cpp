// Traces of a size a phone's day gives: the conversion grows with the input, not faster, and the
// page and the problem list stay bounded whatever the input.

#include <gtest/gtest.h>

#include <chrono>
#include <sstream>
#include <vector>

#include "ChromeTraceJson.h"
#include "TimelinePage.h"

namespace trace2timeline {
namespace {

// Reads, builds and writes both outputs; returns the page.
std::string Convert(const std::string& trace) {
    std::istringstream input(trace);
    const Timeline timeline = BuildTimeline(ReadTrace(input));
    std::ostringstream json;
    WriteChromeTraceJson(timeline, "trace", json);
    return RenderTimelinePage(timeline, PageOptions());
}

std::string Line(int tid, int64_t us, const std::string& payload) {
    char context[128];
    snprintf(context, sizeof(context),
             "worker-%d (1) [000] .... %lld.%06lld: tracing_mark_write: ", tid,
             static_cast<long long>(us / 1000000), static_cast<long long>(us % 1000000));
    return context + payload + "\n";
}

// Each thread begins and ends one section, the threads one after another.
std::string ManyThreads(int threads) {
    std::string text;
    for (int i = 0; i < threads; ++i) {
        text += Line(100 + i, 1000000 + i * 10, "B|1|work");
        text += Line(100 + i, 1000000 + i * 10 + 5, "E|1");
    }
    return text;
}

// Calls no one serves, still open, from the process that serves others of the same method: each
// serving section must not look at every one of them.
std::string UnservedCalls(int calls) {
    std::string text;
    for (int i = 0; i < calls; ++i) {
        text += Line(100 + i, 1000000 + i, "B|1|HIDL::I::m::client");
    }
    for (int i = 0; i < calls; ++i) {
        text += Line(99, 1000000 + calls + 2 * i, "B|1|HIDL::I::m::server");
        text += Line(99, 1000000 + calls + 2 * i + 1, "E|1");
    }
    return text;
}

double SecondsToConvert(const std::string& trace) {
    double best = 1e9;
    for (int run = 0; run < 3; ++run) {
        const auto start = std::chrono::steady_clock::now();
        Convert(trace);
        best = std::min(
                best,
                std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    }
    return best;
}

TEST(ScaleTest, TenTimesTheThreadsTakeAboutTenTimesTheTime) {
    const struct {
        const char* what;
        std::string (*make)(int);
        int small;
    } cases[] = {
            {"threads", ManyThreads, 4000},
            {"unserved calls", UnservedCalls, 2000},
    };
    for (const auto& c : cases) {
        const double smallSeconds = SecondsToConvert(c.make(c.small));
        const double largeSeconds = SecondsToConvert(c.make(10 * c.small));
        // Linear gives about 10; a cost per item that grows with the items gives 100 and more.
        EXPECT_LT(largeSeconds, 30 * smallSeconds)
                << c.small << " " << c.what << ": " << smallSeconds << " s, " << 10 * c.small
                << ": " << largeSeconds << " s";
    }
}

TEST(ScaleTest, UnmatchedBeginsGiveABoundedPageAndABoundedList) {
    std::string text;
    // 200,000 sections begun and never ended: 2,000 deep on each of 100 threads.
    for (int i = 0; i < 200000; ++i) {
        text += Line(100 + i % 100, 1000000 + i, "B|1|level " + std::to_string(i / 100));
    }
    std::istringstream input(text);
    const Timeline timeline = BuildTimeline(ReadTrace(input));
    EXPECT_EQ(timeline.problems.total(), 200000u);
    EXPECT_EQ(timeline.problems.errors(), 0u);
    EXPECT_EQ(timeline.problems.listed().size(), ProblemList::kMaxListed);

    // The page draws a bounded number of items and lists a bounded number of problems.
    const std::string page = RenderTimelinePage(timeline, PageOptions());
    EXPECT_LT(page.size(), 16u << 20);
    size_t listed = 0;
    for (size_t at = page.find("<li class=\""); at != std::string::npos;
         at = page.find("<li class=\"", at + 1)) {
        ++listed;
    }
    EXPECT_EQ(listed, ProblemList::kMaxListed + 1);
    EXPECT_NE(page.find("<li class=\"more\">and 199000 more, not listed</li>"), std::string::npos);
    // The threads share a role, so one lane: its rows are drawn, the rest counted.
    EXPECT_NE(page.find("0 lanes past the first 400, " + std::to_string(200000 - kMaxRowsPerLane) +
                        " slices nested deeper"),
              std::string::npos);
}

// Names of a megabyte: the page and the problem list show their start.
TEST(ScaleTest, LongNamesGiveABoundedPage) {
    const std::string name(1 << 20, 'n');
    std::string text;
    for (int i = 0; i < 20; ++i) text += Line(100 + i, 1000000 + i, "B|1|" + name);
    std::istringstream input(text);
    const Timeline timeline = BuildTimeline(ReadTrace(input));
    // Each section is left open, and its warning quotes the name.
    const std::vector<Problem> listed = timeline.problems.listed();
    ASSERT_EQ(listed.size(), 20u);
    for (const Problem& problem : listed) {
        EXPECT_LT(problem.message.size(), 2 * ProblemList::kMaxMessage);
    }
    EXPECT_LT(RenderTimelinePage(timeline, PageOptions()).size(), 1u << 20);
}

TEST(ScaleTest, ManyZonesGiveABoundedPage) {
    std::string text;
    for (int i = 0; i < 100000; ++i) {
        text += Line(100, 1000000 + i, "C|1|thermal zone z" + std::to_string(i) + "|40000");
    }
    std::istringstream input(text);
    const std::string page = RenderTimelinePage(BuildTimeline(ReadTrace(input)), PageOptions());
    EXPECT_LT(page.size(), 1u << 20);
    EXPECT_NE(page.find(std::to_string(100000 - kMaxSeriesPerLane) + " zones past the first"),
              std::string::npos);
}

}  // namespace
}  // namespace trace2timeline
