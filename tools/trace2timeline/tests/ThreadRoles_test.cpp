#include "ThreadRoles.h"

#include <gtest/gtest.h>

namespace trace2timeline {
namespace {

TEST(ThreadRolesTest, TheRoleIsTheNameWithoutItsInstanceNumber) {
    const struct {
        const char* name;
        const char* role;
    } cases[] = {
            {"HwBinder:10_1", "HwBinder"},
            {"binder:812_2", "binder"},
            {"status handler", "status handler"},
            {"worker-3", "worker"},
            {"chan #2", "chan"},
            {"kpx2", "kpx2"},  // no separator: part of the name
            {"42", "42"},
            {":7", ":7"},
    };
    for (const auto& c : cases) EXPECT_EQ(RoleOfThreadName(c.name), c.role) << c.name;
}

// Threads of one role share a lane, across the processes of one name; those alive at the same
// time get a slot each.
TEST(ThreadRolesTest, ThreadsOfARoleShareALaneAndOverlappingOnesGetSlots) {
    Timeline timeline;
    auto thread = [&](int pid, int tid, const char* name) {
        ThreadTrack track;
        track.pid = pid;
        track.tid = tid;
        track.name = name;
        timeline.threads.push_back(track);
    };
    thread(1, 1, "daemon");
    thread(1, 2, "reboot");
    thread(1, 3, "reboot");
    thread(1, 4, "HwBinder:1_1");
    thread(1, 5, "HwBinder:1_2");
    thread(1, 6, "idle");
    thread(2, 7, "reboot");
    thread(3, 3, "client");  // a client run twice, one run after the other
    thread(4, 4, "client");
    timeline.processNames = {{1, "daemon"}, {3, "client"}, {4, "client"}};
    const std::vector<std::pair<int64_t, int64_t>> activity = {
            {0, 100}, {10, 20}, {30, 40}, {5, 50}, {40, 60}, {INT64_MAX, INT64_MIN},
            {0, 1},   {0, 10},  {20, 30}};
    const std::vector<RoleLane> lanes = ThreadRoleLanes(timeline, activity);
    ASSERT_EQ(lanes.size(), 5u);
    EXPECT_EQ(lanes[0].process, "daemon");
    EXPECT_EQ(lanes[0].role, "main");
    EXPECT_EQ(lanes[1].role, "HwBinder");
    EXPECT_EQ(lanes[1].threads, (std::vector<size_t>{3, 4}));
    EXPECT_EQ(lanes[1].slots, 2);  // 5-50 and 40-60 overlap
    EXPECT_EQ(lanes[2].role, "reboot");
    EXPECT_EQ(lanes[2].threads, (std::vector<size_t>{1, 2}));
    EXPECT_EQ(lanes[2].slots, 1);  // one after the other
    // Another process's reboot thread has a lane of its own.
    EXPECT_EQ(lanes[3].process, "process 2");
    EXPECT_EQ(lanes[3].pids, (std::vector<int>{2}));
    // The two runs of the client share their main thread's lane and row.
    EXPECT_EQ(lanes[4].process, "client");
    EXPECT_EQ(lanes[4].pids, (std::vector<int>{3, 4}));
    EXPECT_EQ(lanes[4].slots, 1);
}

}  // namespace
}  // namespace trace2timeline
