#include "Timeline.h"

#include <gtest/gtest.h>

#include <sstream>

namespace trace2timeline {
namespace {

// A trace from lines "<tid> <microseconds> <payload>", all of process 1.
Timeline Build(const std::vector<std::string>& events) {
    std::string text;
    for (const std::string& event : events) {
        std::istringstream parts(event);
        int tid;
        long long us;
        std::string payload;
        parts >> tid >> us;
        std::getline(parts >> std::ws, payload);
        char line[512];
        snprintf(line, sizeof(line), "t%d-%d (1) [000] .... %lld.%06lld: tracing_mark_write: %s\n",
                 tid, tid, us / 1000000, us % 1000000, payload.c_str());
        text += line;
    }
    std::istringstream input(text);
    return BuildTimeline(ReadTrace(input));
}

TEST(TimelineTest, NestedSectionsAsyncSlicesCountersAndInstants) {
    const Timeline timeline = Build({
            "1 100 B|1|startService",
            "1 110 B|1|switchToState",
            "1 150 E|1",
            "1 160 S|1|service 5|5",
            "1 170 E|1",
            "2 200 C|1|chip state|3",
            "2 300 I|1|suspend vote: service 5, pid 77",
            "3 400 F|1|service 5|5",
            "3 450 C|1|chip state|1",
    });
    EXPECT_TRUE(timeline.problems.empty());
    EXPECT_EQ(timeline.events, 9u);
    EXPECT_EQ(timeline.startUs, 100);
    EXPECT_EQ(timeline.endUs, 450);
    EXPECT_EQ(timeline.processNames.at(1), "t1");

    ASSERT_EQ(timeline.threads.size(), 3u);
    const ThreadTrack& binder = timeline.threads[0];
    EXPECT_EQ(binder.tid, 1);
    EXPECT_EQ(binder.depth, 2);
    ASSERT_EQ(binder.slices.size(), 2u);
    EXPECT_EQ(binder.slices[0].name, "startService");
    EXPECT_EQ(binder.slices[0].startUs, 100);
    EXPECT_EQ(binder.slices[0].endUs, 170);
    EXPECT_EQ(binder.slices[0].depth, 0);
    EXPECT_EQ(binder.slices[1].name, "switchToState");
    EXPECT_EQ(binder.slices[1].depth, 1);

    ASSERT_EQ(timeline.asyncTracks.size(), 1u);
    ASSERT_EQ(timeline.asyncTracks[0].slices.size(), 1u);
    EXPECT_EQ(timeline.asyncTracks[0].name, "service 5");
    EXPECT_EQ(timeline.asyncTracks[0].slices[0].cookie, 5);
    EXPECT_EQ(timeline.asyncTracks[0].slices[0].slice.startUs, 160);
    EXPECT_EQ(timeline.asyncTracks[0].slices[0].slice.endUs, 400);

    ASSERT_EQ(timeline.counters.size(), 1u);
    ASSERT_EQ(timeline.counters[0].samples.size(), 2u);
    EXPECT_EQ(timeline.counters[0].samples[1].value, 1);

    ASSERT_EQ(timeline.instants.size(), 1u);
    EXPECT_EQ(timeline.instants[0].tid, 2);
    EXPECT_EQ(timeline.instants[0].name, "suspend vote: service 5, pid 77");
}

TEST(TimelineTest, ThreadsWrittenOutOfOrderAreSortedButAThreadGoingBackIsAnError) {
    const Timeline timeline = Build({
            "2 200 C|1|chip state|3",
            "1 100 B|1|early",  // another thread's earlier event, queued later: fine
            "1 300 E|1",
            "1 250 B|1|back in time",
            "1 310 I|1|after",
    });
    const std::vector<Problem> problems = timeline.problems.listed();
    ASSERT_EQ(problems.size(), 1u);
    EXPECT_EQ(problems[0].line, 4);
    EXPECT_EQ(problems[0].severity, Problem::kError);
    EXPECT_NE(problems[0].message.find("goes backwards on thread t1-1, from "
                                       "0.000300 s to 0.000250 s"),
              std::string::npos)
            << problems[0].message;
    EXPECT_EQ(timeline.startUs, 100);
    ASSERT_EQ(timeline.threads[0].slices.size(), 1u);
    EXPECT_EQ(timeline.threads[0].slices[0].name, "early");
    EXPECT_EQ(timeline.instants.size(), 1u);
}

TEST(TimelineTest, EndsWithoutBeginsAreLeftOutAndWhatStaysOpenIsDrawnToTheEnd) {
    const Timeline timeline = Build({
            "1 100 E|1",
            "1 110 F|1|service 6|6",
            "1 120 B|1|never ends",
            "1 130 S|1|service 7|7",
            "1 140 S|1|service 7|7",
            "2 500 I|1|last",
    });
    const std::vector<Problem> problems = timeline.problems.listed();
    ASSERT_EQ(problems.size(), 5u);
    const struct {
        int line;
        Problem::Severity severity;
        const char* text;
    } expected[] = {
            {1, Problem::kError, "an end on thread t1-1 with no section begun"},
            {2, Problem::kError, "an async end of \"service 6\" (cookie 6) with no begin"},
            {3, Problem::kWarning, "section \"never ends\" on thread t1-1 never ends"},
            {5, Problem::kWarning, "begins again before it ended"},
            {5, Problem::kWarning, "async slice \"service 7\" (cookie 7) never ends"},
    };
    for (size_t i = 0; i < std::size(expected); ++i) {
        EXPECT_EQ(problems[i].line, expected[i].line) << i;
        EXPECT_EQ(problems[i].severity, expected[i].severity) << i;
        EXPECT_NE(problems[i].message.find(expected[i].text), std::string::npos)
                << problems[i].message;
    }
    EXPECT_TRUE(HasErrors(timeline));
    const Slice& open = timeline.threads[0].slices.at(0);
    EXPECT_TRUE(open.unfinished);
    EXPECT_EQ(open.endUs, 500);
    ASSERT_EQ(timeline.asyncTracks.at(0).slices.size(), 2u);
    EXPECT_EQ(timeline.asyncTracks[0].slices[0].slice.endUs, 140);
    EXPECT_TRUE(timeline.asyncTracks[0].slices[1].slice.unfinished);
}

TEST(TimelineTest, FlowsPairACallWithTheSectionThatServesIt) {
    const Timeline timeline = Build({
            // A two-way call: served while the caller waits.
            "10 100 B|2|HIDL::I::m::client",
            "20 110 B|1|HIDL::I::m::server",
            "20 120 E|1",
            "10 130 E|2",
            // A oneway callback: served after the caller's section ended.
            "20 200 B|1|HIDL::C::cb::client",
            "20 205 E|1",
            "11 300 B|2|HIDL::C::cb::server",
            "11 310 E|2",
            // A call that failed unserved, then one that is served: the open one is paired.
            "10 400 B|2|HIDL::I::m::client",
            "10 410 E|2",
            "12 500 B|3|HIDL::I::m::client",
            "20 510 B|1|HIDL::I::m::server",
            "20 520 E|1",
            "12 530 E|3",
            // Within one process (pass-through): no flow.
            "21 600 B|1|HIDL::I::n::client",
            "20 610 B|1|HIDL::I::n::server",
            "20 620 E|1",
            "21 650 E|1",
            // Served longer after the call than a oneway delivery takes: not paired.
            "10 700 B|2|HIDL::C::x::client",
            "10 705 E|2",
            "30 3000800 B|3|HIDL::C::x::server",
            "30 3000900 E|3",
    });
    std::vector<std::string> flows;
    for (const Flow& flow : timeline.flows) {
        const ThreadTrack& from = timeline.threads[flow.fromThread];
        const ThreadTrack& to = timeline.threads[flow.toThread];
        const Slice& call = from.slices[flow.fromSlice];
        const Slice& served = to.slices[flow.toSlice];
        flows.push_back(std::to_string(from.tid) + "@" + std::to_string(call.startUs) + " -> " +
                        std::to_string(to.tid) + "@" + std::to_string(served.startUs));
    }
    EXPECT_EQ(flows, (std::vector<std::string>{"10@100 -> 20@110", "20@200 -> 11@300",
                                               "12@500 -> 20@510"}));
}

}  // namespace
}  // namespace trace2timeline
