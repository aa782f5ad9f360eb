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
    std::map<std::pair<int, std::string>, RoleLane> byRole;
    std::vector<std::pair<int, std::string>> order;  // first seen
    std::vector<size_t> threads;
    for (size_t i = 0; i < timeline.threads.size(); ++i) {
        if (activity[i].first <= activity[i].second) threads.push_back(i);
    }
    std::stable_sort(threads.begin(), threads.end(), [&](size_t a, size_t b) {
        return std::tie(timeline.threads[a].pid, activity[a].first) <
               std::tie(timeline.threads[b].pid, activity[b].first);
    });
    for (size_t index : threads) {
        const ThreadTrack& thread = timeline.threads[index];
        const std::string role = thread.tid == thread.pid ? "main" : RoleOfThreadName(thread.name);
        auto [lane, added] = byRole.try_emplace({thread.pid, role});
        if (added) {
            lane->second.pid = thread.pid;
            lane->second.role = role;
            order.push_back(lane->first);
        }
        lane->second.threads.push_back(index);
    }
    std::vector<RoleLane> lanes;
    lanes.reserve(order.size());
    for (const auto& key : order) {
        RoleLane& lane = byRole[key];
        // Interval partitioning: a thread takes the slot that came free first, if it did.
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
        lanes.push_back(std::move(lane));
    }
    return lanes;
}

}  // namespace trace2timeline
