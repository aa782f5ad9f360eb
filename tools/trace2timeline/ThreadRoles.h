/*
 * Threads by role: a process's threads that do the same work (its binder threads, the reboot
 * thread made for each fatal report, a channel's receiving thread made anew at each opening)
 * share one lane, named by the role, rather than one lane each. Processes of one name (a client
 * run again and again) share their lanes the same way.
 *
 * The role is the thread's name without a trailing instance number ("HwBinder:10_1" and
 * "HwBinder:10_2" are "HwBinder"); a process's main thread (tid = pid) is "main". Within a
 * lane, threads whose lives do not overlap share a slot; threads alive at the same time get a
 * slot each.
 */
#pragma once

#include <stddef.h>
#include <stdint.h>

#include <string>
#include <vector>

#include "Timeline.h"

namespace trace2timeline {

// |name| without a trailing number and the separator before it (":", "_", "#", "-", "/" or a
// blank), repeatedly.
std::string RoleOfThreadName(const std::string& name);

struct RoleLane {
    std::string process;    // the processes' name, or "process <pid>" when no main thread named it
    std::vector<int> pids;  // the processes, in order of their first event
    std::string role;
    std::vector<size_t> threads;  // indexes into Timeline::threads, by their first event
    std::vector<int> slotOf;      // the slot of each of |threads|, from 0
    int slots = 0;
};

// The lanes of the threads that were active, by process name (in order of the first process's
// pid), then by the first event of the role. |activity| gives each thread's first and last time
// (indexed as Timeline::threads; first > last: not active).
std::vector<RoleLane> ThreadRoleLanes(const Timeline& timeline,
                                      const std::vector<std::pair<int64_t, int64_t>>& activity);

}  // namespace trace2timeline
