#include "ThreadRoles.h"

#include <ctype.h>

#include <algorithm>
#include <map>
#include <queue>
#include <string_view>
#include <tuple>

namespace trace2timeline {

std::string RoleOfThreadName(const std::string& name) {
    std::string role = name;
    for (;;) {
        size_t end = role.size();
        while (end > 0 && isdigit(static_cast<unsigned char>(role[end - 1]))) --end;
        if (end == role.size() || end < 2 ||
            std::string_view(":_#-/ ").find(role[end - 1]) == std::string_view::npos) {
            return role;
        }
        role.resize(end - 1);
        while (role.size() > 1 && role.back() == ' ') role.pop_back();
    }
}

std::vector<RoleLane> ThreadRoleLanes(const Timeline& timeline,
                                      const std::vector<std::pair<int64_t, int64_t>>& activity) {
    auto processOf = [&](int pid) {
        auto name = timeline.processNames.find(pid);
        return name != timeline.processNames.end() ? name->second
                                                   : "process " + std::to_string(pid);
    };
    std::vector<size_t> threads;
    for (size_t i = 0; i < timeline.threads.size(); ++i) {
        if (activity[i].first <= activity[i].second) threads.push_back(i);
    }
    // Processes by pid, each process's threads by their first event.
    std::stable_sort(threads.begin(), threads.end(), [&](size_t a, size_t b) {
        return std::tie(timeline.threads[a].pid, activity[a].first) <
               std::tie(timeline.threads[b].pid, activity[b].first);
    });
    std::map<std::string, size_t> processOrder;  // name -> order of its first pid
    std::map<std::pair<size_t, std::string>, RoleLane> byRole;
    for (size_t index : threads) {
        const ThreadTrack& thread = timeline.threads[index];
        const std::string process = processOf(thread.pid);
        const size_t order = processOrder.try_emplace(process, processOrder.size()).first->second;
        const std::string role = thread.tid == thread.pid ? "main" : RoleOfThreadName(thread.name);
        RoleLane& lane = byRole[{order, role}];
        if (lane.threads.empty()) {
            lane.process = process;
            lane.role = role;
        }
        if (lane.pids.empty() || lane.pids.back() != thread.pid) lane.pids.push_back(thread.pid);
        lane.threads.push_back(index);
    }
    // By group, then by the first event of the role's threads.
    struct Placed {
        size_t group;
        int64_t first;
        RoleLane lane;
    };
    std::vector<Placed> placed;
    for (auto& [key, lane] : byRole) {
        int64_t first = INT64_MAX;
        for (size_t index : lane.threads) first = std::min(first, activity[index].first);
        placed.push_back({key.first, first, std::move(lane)});
    }
    std::stable_sort(placed.begin(), placed.end(), [](const Placed& a, const Placed& b) {
        return std::tie(a.group, a.first) < std::tie(b.group, b.first);
    });
    std::vector<RoleLane> sorted;
    sorted.reserve(placed.size());
    for (Placed& entry : placed) sorted.push_back(std::move(entry.lane));

    for (RoleLane& lane : sorted) {
        // Threads by their first event; each takes the slot that came free first, if one did.
        std::stable_sort(lane.threads.begin(), lane.threads.end(),
                         [&](size_t a, size_t b) { return activity[a].first < activity[b].first; });
        using Free = std::pair<int64_t, int>;  // (the end of its last thread, slot)
        std::priority_queue<Free, std::vector<Free>, std::greater<Free>> free;
        for (size_t index : lane.threads) {
            int slot;
            if (!free.empty() && free.top().first < activity[index].first) {
                slot = free.top().second;
                free.pop();
            } else {
                slot = lane.slots++;
            }
            lane.slotOf.push_back(slot);
            free.push({activity[index].second, slot});
        }
    }
    return sorted;
}

}  // namespace trace2timeline
