#include "PageModel.h"

#include <map>
#include <set>
#include <string_view>
#include <unordered_map>

#include "PageLook.h"
#include "PageText.h"
#include "ThreadRoles.h"
#include "platform/CoprocessorTraceNames.h"

namespace trace2timeline {
namespace page {

namespace names = platform::trace_names;

void PageModel::counterLanes() {
    std::map<std::string, int> processesOfCounter;
    for (const CounterTrack& counter : mTimeline.counters) ++processesOfCounter[counter.name];
    auto counterLabel = [&](const CounterTrack& counter) {
        return processesOfCounter[counter.name] > 1
                       ? counter.name + " (pid " + std::to_string(counter.pid) + ")"
                       : counter.name;
    };
    auto countersNamed = [&](auto&& pick) {
        std::vector<const CounterTrack*> picked;
        for (const CounterTrack& counter : mTimeline.counters) {
            if (pick(counter.name)) picked.push_back(&counter);
        }
        return picked;
    };

    const auto chip = countersNamed([](const std::string& n) { return n == names::kChipState; });
    if (!chip.empty()) {
        addLane('g', "Chip");
        for (const CounterTrack* counter : chip) stateLane(*counter, counterLabel(*counter));
    }
    if (!mTimeline.asyncTracks.empty()) {
        const bool services = std::all_of(
                mTimeline.asyncTracks.begin(), mTimeline.asyncTracks.end(),
                [](const AsyncTrack& t) { return StartsWith(t.name, names::kServicePrefix); });
        addLane('g', services ? "Services" : "Async slices");
        std::vector<const AsyncTrack*> tracks;
        for (const AsyncTrack& track : mTimeline.asyncTracks) tracks.push_back(&track);
        std::stable_sort(tracks.begin(), tracks.end(),
                         [](const AsyncTrack* a, const AsyncTrack* b) {
                             return NaturalLess(a->name, b->name);
                         });
        for (const AsyncTrack* track : tracks) asyncLane(*track);
    }
    const auto thermal = countersNamed([](const std::string& n) {
        return n == names::kClockMode || n == names::kThermalCondition;
    });
    const auto zones = countersNamed(
            [](const std::string& n) { return StartsWith(n, names::kThermalZonePrefix); });
    if (!thermal.empty() || !zones.empty()) {
        addLane('g', "Clock and thermal");
        for (std::string_view name : {names::kClockMode, names::kThermalCondition}) {
            for (const CounterTrack* counter : thermal) {
                if (counter->name == name) stateLane(*counter, counterLabel(*counter));
            }
        }
        if (!zones.empty()) linesLane(zones, "thermal zones (°C)", true);
    }
    const auto others = countersNamed([](const std::string& n) {
        return FindStateCounter(n) == nullptr && !StartsWith(n, names::kThermalZonePrefix);
    });
    if (!others.empty()) {
        addLane('g', "Counters");
        for (const CounterTrack* counter : others)
            linesLane({counter}, counterLabel(*counter), false);
    }
}

// A counter whose values are states: a coloured segment per value, named where known.
void PageModel::stateLane(const CounterTrack& counter, const std::string& label) {
    if (!roomForLane()) return;
    const StateCounter* names = FindStateCounter(counter.name);
    Lane& lane = addLane('c', label);
    const auto& samples = counter.samples;
    for (size_t i = 0; i < samples.size();) {
        size_t next = i + 1;
        while (next < samples.size() && samples[next].value == samples[i].value) ++next;
        Item item;
        item.t0 = rel(samples[i].timeUs);
        item.t1 = rel(next < samples.size() ? samples[next].timeUs : mTimeline.endUs);
        const int64_t value = samples[i].value;
        item.label = std::to_string(value);
        if (names != nullptr && value >= 0 && value < static_cast<int64_t>(names->values.size())) {
            item.label = names->values[value].name;
            item.color = names->values[value].color;
        }
        item.head =
                label + ": " +
                (names != nullptr ? item.label + " (" + std::to_string(value) + ")" : item.label);
        lane.rowItems[0].push_back(std::move(item));
        i = next;
    }
}

void PageModel::linesLane(const std::vector<const CounterTrack*>& counters,
                          const std::string& label, bool zones) {
    if (!roomForLane()) return;
    Lane& lane = addLane('l', label);
    lane.scale = zones ? 1000 : 1;
    lane.unit = zones ? " °C" : "";
    lane.height = zones ? 120 : 56;
    for (size_t i = 0; i < counters.size(); ++i) {
        if (i == kMaxSeriesPerLane) {
            mSeriesLeftOut += counters.size() - i;
            break;
        }
        Series series;
        series.name = counters[i]->name;
        if (zones) series.name = series.name.substr(names::kThermalZonePrefix.size());
        series.color = LineColor(i);
        for (const auto& sample : counters[i]->samples) {
            series.points.emplace_back(rel(sample.timeUs), sample.value);
        }
        lane.series.push_back(std::move(series));
    }
}

void PageModel::asyncLane(const AsyncTrack& track) {
    if (!roomForLane()) return;
    Lane& lane = addLane('s', track.name);
    // Slices of different cookies may overlap: each takes the first row free at its start.
    std::vector<int64_t> rowEnds;
    for (const AsyncTrack::Entry& entry : track.slices) {
        Item item;
        item.t0 = rel(entry.slice.startUs);
        item.t1 = rel(entry.slice.endUs);
        size_t row = 0;
        while (row < rowEnds.size() && rowEnds[row] > item.t0) ++row;
        if (row == rowEnds.size()) {
            if (row == static_cast<size_t>(kMaxRowsPerLane)) {
                ++mRowsLeftOut;
                continue;
            }
            rowEnds.push_back(0);
        }
        rowEnds[row] = item.t1;
        item.row = static_cast<int>(row);
        item.label = track.name;
        item.head = track.name + " (id " + std::to_string(entry.cookie) + ")";
        if (entry.slice.unfinished) {
            item.flags = kUnfinished;
            item.more = "still running at the end of the trace";
        }
        if (lane.rowItems.size() <= row) lane.rowItems.resize(row + 1);
        lane.rowItems[row].push_back(std::move(item));
    }
    lane.rows = std::max<int>(1, static_cast<int>(rowEnds.size()));
    for (auto& row : lane.rowItems) {
        std::sort(row.begin(), row.end(), [](const Item& a, const Item& b) { return a.t0 < b.t0; });
    }
}

void PageModel::instantLane() {
    std::vector<Item> marks;
    // A process's fatal reports ("fatal: REASON") not yet followed by the fault record their
    // restart completed ("fault N: SUMMARY"): the record's summary joins their hover text.
    std::map<int, std::vector<size_t>> awaitingRecord;
    for (const Instant& instant : mTimeline.instants) {
        if (StartsWith(instant.name, names::kLogPrefix)) continue;  // drawn on their thread's lane
        Item mark;
        mark.t0 = mark.t1 = rel(instant.timeUs);
        mark.label = instant.name;
        mark.more = "thread " + std::to_string(instant.tid);
        mark.color = InstantColor(instant.name);
        if (StartsWith(instant.name, names::kFatalPrefix)) {
            awaitingRecord[instant.pid].push_back(marks.size());
        } else if (StartsWith(instant.name, names::kFaultRecordPrefix)) {
            std::string clipped;
            const std::string record(Clipped(instant.name, &clipped));
            for (size_t fatal : awaitingRecord[instant.pid]) {
                marks[fatal].more += "\nrecorded as " + record;
            }
            awaitingRecord.erase(instant.pid);
        }
        marks.push_back(std::move(mark));
    }
    if (marks.empty() || !roomForLane()) return;
    addLane('g', "Events");
    addLane('m', "instants").rowItems[0] = std::move(marks);
}

void PageModel::threadLanes() {
    // Each thread's first and last time, and the log lines it wrote.
    const size_t count = mTimeline.threads.size();
    std::vector<std::pair<int64_t, int64_t>> activity(count, {INT64_MAX, INT64_MIN});
    std::map<std::pair<int, int>, size_t> indexOf;
    for (size_t i = 0; i < count; ++i) {
        const ThreadTrack& thread = mTimeline.threads[i];
        indexOf[{thread.pid, thread.tid}] = i;
        for (const Slice& slice : thread.slices) {
            activity[i].first = std::min(activity[i].first, slice.startUs);
            activity[i].second = std::max(activity[i].second, slice.endUs);
        }
    }
    std::vector<std::vector<const Instant*>> logs(count);
    for (const Instant& instant : mTimeline.instants) {
        if (!StartsWith(instant.name, names::kLogPrefix)) continue;
        auto found = indexOf.find({instant.pid, instant.tid});
        if (found == indexOf.end()) continue;
        logs[found->second].push_back(&instant);
        auto& [first, last] = activity[found->second];
        first = std::min(first, instant.timeUs);
        last = std::max(last, instant.timeUs);
    }
    // Flow ends: (thread, slice) -> the end's number; 2 per flow, from first.
    const auto key = [](size_t thread, size_t slice) {
        return (static_cast<uint64_t>(thread) << 32) | slice;
    };
    std::unordered_map<uint64_t, long> flowEnds;
    for (size_t f = 0; f < mTimeline.flows.size(); ++f) {
        const Flow& flow = mTimeline.flows[f];
        flowEnds[key(flow.fromThread, flow.fromSlice)] = static_cast<long>(2 * f);
        flowEnds[key(flow.toThread, flow.toSlice)] = static_cast<long>(2 * f + 1);
    }

    const std::vector<RoleLane> roles = ThreadRoleLanes(mTimeline, activity);
    for (size_t r = 0; r < roles.size(); ++r) {
        const RoleLane& role = roles[r];
        if (!roomForLane()) continue;
        if (r == 0 || roles[r - 1].process != role.process) {
            // A heading per process name: its processes are those of all its lanes.
            std::set<int> pids;
            for (size_t i = r; i < roles.size() && roles[i].process == role.process; ++i) {
                pids.insert(roles[i].pids.begin(), roles[i].pids.end());
            }
            Lane& heading = addLane(
                    'g',
                    role.process + (pids.size() == 1
                                            ? " (pid " + std::to_string(*pids.begin()) + ")"
                                            : " (" + std::to_string(pids.size()) + " processes)"));
            if (pids.size() > 1) {
                heading.note = "pids";
                size_t shown = 0;
                for (int pid : pids) {
                    if (shown++ == 20) {
                        heading.note += " and " + std::to_string(pids.size() - 20) + " more";
                        break;
                    }
                    heading.note += " " + std::to_string(pid);
                }
            }
        }
        // The slots' rows: each as deep as its deepest thread, within the lane's rows.
        std::vector<int> slotDepth(role.slots, 1);
        for (size_t i = 0; i < role.threads.size(); ++i) {
            const int depth = mTimeline.threads[role.threads[i]].depth;
            slotDepth[role.slotOf[i]] = std::max(slotDepth[role.slotOf[i]], depth);
        }
        std::vector<int> slotRow(role.slots, 0);
        int rows = 0;
        for (int slot = 0; slot < role.slots; ++slot) {
            slotRow[slot] = rows;
            rows = std::min(rows + slotDepth[slot], kMaxRowsPerLane);
        }

        bool serves = false;
        std::string threads;
        for (size_t i = 0; i < role.threads.size(); ++i) {
            const ThreadTrack& thread = mTimeline.threads[role.threads[i]];
            if (i < 8) {
                threads += (i > 0 ? ", " : "") + thread.name + "-" + std::to_string(thread.tid);
            }
            for (const Slice& slice : thread.slices)
                serves = serves || IsServingSection(slice.name);
        }
        if (role.threads.size() > 8) {
            threads += " and " + std::to_string(role.threads.size() - 8) + " more";
        }
        std::string label = role.role;
        if (role.role == "main") label = serves ? "main (binder)" : "main";
        Lane& lane = addLane('s', label);
        lane.rows = std::max(rows, 1);
        lane.rowItems.resize(lane.rows);
        lane.note =
                (role.threads.size() == 1 ? "thread "
                                          : std::to_string(role.threads.size()) + " threads: ") +
                threads;
        for (size_t i = 0; i < role.threads.size(); ++i) {
            const size_t index = role.threads[i];
            const ThreadTrack& thread = mTimeline.threads[index];
            const std::string who =
                    "thread " + thread.name + "-" + std::to_string(thread.tid) +
                    (role.pids.size() > 1 ? ", pid " + std::to_string(thread.pid) : "");
            const int base = slotRow[role.slotOf[i]];
            for (size_t s = 0; s < thread.slices.size(); ++s) {
                const Slice& slice = thread.slices[s];
                const int row = base + slice.depth;
                if (row >= lane.rows) {
                    ++mRowsLeftOut;
                    continue;
                }
                Item item;
                item.t0 = rel(slice.startUs);
                item.t1 = rel(slice.endUs);
                item.row = row;
                item.label = slice.name;
                item.more = who;
                if (slice.unfinished) {
                    item.flags = kUnfinished;
                    item.more += "\nnot ended by the end of the trace";
                }
                auto end = flowEnds.find(key(index, s));
                if (end != flowEnds.end()) item.flowEnd = end->second;
                lane.rowItems[row].push_back(std::move(item));
            }
            for (const Instant* instant : logs[index]) {
                Item mark;
                mark.t0 = mark.t1 = rel(instant->timeUs);
                mark.label = instant->name.substr(names::kLogPrefix.size());
                mark.more = who;
                mark.color = LogColor(instant->name);
                lane.logs.push_back(std::move(mark));
            }
        }
        for (auto& row : lane.rowItems) {
            std::sort(row.begin(), row.end(),
                      [](const Item& a, const Item& b) { return a.t0 < b.t0; });
        }
        std::sort(lane.logs.begin(), lane.logs.end(),
                  [](const Item& a, const Item& b) { return a.t0 < b.t0; });
    }
}

}  // namespace page
}  // namespace trace2timeline
