#include "TimelinePage.h"

#include <stdio.h>

#include <algorithm>
#include <map>
#include <set>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "JsonText.h"
#include "PageScript.h"
#include "ThreadRoles.h"
#include "platform/CoprocessorTraceNames.h"

namespace trace2timeline {

namespace {

namespace names = platform::trace_names;

constexpr const char* kSummaryColor = "#ced4da";

// The manager's counters whose values have names.
struct NamedValue {
    const char* name;
    const char* color;
};
struct StateCounter {
    std::string_view counter;
    std::vector<NamedValue> values;  // by value, from 0
};
const std::vector<StateCounter>& StateCounters() {
    static const std::vector<StateCounter> counters = {
            {names::kChipState,
             {{"OFF", "#adb5bd"},
              {"SUSPEND", "#748ffc"},
              {"STANDBY", "#ffc078"},
              {"RESUME", "#69db7c"}}},
            {names::kClockMode,
             {{"Standby", "#ced4da"},
              {"Lower", "#a5d8ff"},
              {"MediumLow", "#74c0fc"},
              {"MediumHigh", "#4dabf7"},
              {"Functional", "#1c7ed6"},
              {"Unknown", "#e9ecef"}}},
            {names::kThermalCondition,
             {{"Low", "#8ce99a"},
              {"Medium", "#ffe066"},
              {"High", "#ffa94d"},
              {"Critical", "#ff6b6b"},
              {"Unknown", "#e9ecef"}}},
    };
    return counters;
}
const StateCounter* FindStateCounter(const std::string& name) {
    for (const StateCounter& counter : StateCounters()) {
        if (name == counter.counter) return &counter;
    }
    return nullptr;
}

// "service 10" after "service 9".
bool NaturalLess(const std::string& a, const std::string& b) {
    size_t i = 0;
    size_t j = 0;
    while (i < a.size() && j < b.size()) {
        if (isdigit(static_cast<unsigned char>(a[i])) &&
            isdigit(static_cast<unsigned char>(b[j]))) {
            size_t ei = i;
            size_t ej = j;
            while (ei < a.size() && isdigit(static_cast<unsigned char>(a[ei]))) ++ei;
            while (ej < b.size() && isdigit(static_cast<unsigned char>(b[ej]))) ++ej;
            const std::string_view na = std::string_view(a).substr(i, ei - i);
            const std::string_view nb = std::string_view(b).substr(j, ej - j);
            const size_t la = na.find_first_not_of('0');
            const size_t lb = nb.find_first_not_of('0');
            const std::string_view ta = la == std::string_view::npos ? "" : na.substr(la);
            const std::string_view tb = lb == std::string_view::npos ? "" : nb.substr(lb);
            if (ta.size() != tb.size()) return ta.size() < tb.size();
            if (ta != tb) return ta < tb;
            i = ei;
            j = ej;
        } else {
            if (a[i] != b[j]) return a[i] < b[j];
            ++i;
            ++j;
        }
    }
    return a.size() - i < b.size() - j;
}

const char* const kLineColors[] = {"#e03131", "#1971c2", "#2f9e44", "#f08c00",
                                   "#9c36b5", "#0c8599", "#c2255c", "#5c940d"};

std::string Format(const char* format, double value) {
    char text[64];
    snprintf(text, sizeof(text), format, value);
    return text;
}

std::string Duration(int64_t us) {
    if (us < 1000) return std::to_string(us) + " µs";
    if (us < 1000000) return Format("%.3f ms", us / 1e3);
    return Format("%.3f s", us / 1e6);
}

std::string Offset(int64_t us) {
    return Format("%.6f s", us / 1e6);
}

// A name as the page shows it: at most kMaxPageText bytes (cut where a UTF-8 character starts),
// so long names cannot make the page large; the JSON keeps them whole.
constexpr size_t kMaxPageText = 240;
std::string_view Clipped(std::string_view text, std::string* buffer) {
    if (text.size() <= kMaxPageText) return text;
    size_t end = kMaxPageText;
    while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xc0) == 0x80) --end;
    *buffer = std::string(text.substr(0, end)) + "…";
    return *buffer;
}

bool StartsWith(std::string_view text, std::string_view prefix) {
    return text.substr(0, prefix.size()) == prefix;
}

const char* InstantColor(const std::string& name) {
    if (StartsWith(name, "fatal") || StartsWith(name, names::kFaultRecordPrefix) ||
        name.find("watchdog") != std::string::npos) {
        return "#e03131";
    }
    if (name.find("vote") != std::string::npos) return "#1971c2";
    return "#495057";
}

// A log line's colour by its severity letter ("log E tag: message").
const char* LogColor(const std::string& name) {
    switch (name.size() > names::kLogPrefix.size() ? name[names::kLogPrefix.size()] : '?') {
        case 'F':
            return "#c2255c";
        case 'E':
            return "#e03131";
        case 'W':
            return "#f08c00";
        case 'I':
            return "#1971c2";
        default:
            return "#868e96";
    }
}

// What the page draws, before it is written out. Times are microseconds from the first event.
struct Item {
    int64_t t0 = 0;
    int64_t t1 = 0;
    int row = 0;
    std::string label;  // drawn inside, when it fits
    std::string head;   // the hover text's first line, when not the label
    std::string more;   // the hover text's last lines
    std::string color;  // empty: a colour of the label's own
    int flags = 0;      // kUnfinished, kSummary
    long flowEnd = -1;  // the flow end this slice is, if any
};
constexpr int kUnfinished = 1;
constexpr int kSummary = 2;

struct Series {
    std::string name;
    std::string color;
    std::vector<std::pair<int64_t, int64_t>> points;
};

struct Lane {
    char kind = 'g';  // 'g' group heading, 's' slices, 'c' state segments, 'l' lines, 'm' marks
    std::string label;
    std::string note;  // the hover text of the lane's label
    int rows = 1;
    std::vector<std::vector<Item>> rowItems;  // 's', 'c', 'm': by row, each by start
    std::vector<Item> logs;                   // 's': the log lines of its threads
    std::vector<Series> series;               // 'l'
    double scale = 1;                         // 'l': a reading / scale is drawn
    std::string unit;                         // 'l'
    int height = 0;                           // 'l'
};

// Merges the items of one row into at most |quota| (neighbours by start share a summary).
void Summarise(std::vector<Item>* items, size_t quota, int64_t span, const char* what) {
    if (items->size() <= quota) return;
    const int64_t width = std::max<int64_t>(span / static_cast<int64_t>(quota) + 1, 1);
    std::vector<Item> merged;
    merged.reserve(quota + 1);
    for (size_t i = 0; i < items->size();) {
        const int64_t bucket = (*items)[i].t0 / width;
        size_t end = i + 1;
        int64_t last = (*items)[i].t1;
        while (end < items->size() && (*items)[end].t0 / width == bucket) {
            last = std::max(last, (*items)[end].t1);
            ++end;
        }
        if (end == i + 1) {
            merged.push_back(std::move((*items)[i]));
        } else {
            Item summary;
            summary.t0 = (*items)[i].t0;
            summary.t1 = last;
            summary.row = (*items)[i].row;
            summary.label = std::to_string(end - i) + " " + what;
            summary.more = "drawn as one: the page draws at most " + std::to_string(kMaxPageItems) +
                           " items (the JSON has each); the first: " + (*items)[i].label;
            summary.color = kSummaryColor;
            summary.flags = kSummary;
            merged.push_back(std::move(summary));
        }
        i = end;
    }
    *items = std::move(merged);
}

// Keeps the lowest and the highest reading of each stretch of time, at most |quota| in all.
void SummariseSeries(Series* series, size_t quota, int64_t span) {
    auto& points = series->points;
    if (points.size() <= quota) return;
    const size_t buckets = std::max<size_t>(quota / 2, 1);
    const int64_t width = std::max<int64_t>(span / static_cast<int64_t>(buckets) + 1, 1);
    std::vector<std::pair<int64_t, int64_t>> kept;
    for (size_t i = 0; i < points.size();) {
        const int64_t bucket = points[i].first / width;
        size_t low = i;
        size_t high = i;
        size_t end = i;
        for (; end < points.size() && points[end].first / width == bucket; ++end) {
            if (points[end].second < points[low].second) low = end;
            if (points[end].second > points[high].second) high = end;
        }
        kept.push_back(points[std::min(low, high)]);
        if (low != high) kept.push_back(points[std::max(low, high)]);
        i = end;
    }
    points = std::move(kept);
}

class PageModel {
  public:
    explicit PageModel(const Timeline& timeline) : mTimeline(timeline) {}

    void build() {
        counterLanes();
        instantLane();
        threadLanes();
        budget();
    }

    std::string json(int width) const;
    size_t lanesLeftOut() const { return mLanesLeftOut; }
    size_t rowsLeftOut() const { return mRowsLeftOut; }
    size_t seriesLeftOut() const { return mSeriesLeftOut; }

  private:
    int64_t rel(int64_t us) const { return us - mTimeline.startUs; }
    int64_t span() const { return std::max<int64_t>(mTimeline.endUs - mTimeline.startUs, 1); }

    Lane& addLane(char kind, const std::string& label) {
        mLanes.emplace_back();
        mLanes.back().kind = kind;
        mLanes.back().label = label;
        if (kind != 'g' && kind != 'l') mLanes.back().rowItems.resize(1);
        return mLanes.back();
    }
    bool roomForLane() {
        if (mLanes.size() < kMaxPageLanes) return true;
        ++mLanesLeftOut;
        return false;
    }

    void counterLanes();
    void stateLane(const CounterTrack& counter, const std::string& label);
    void linesLane(const std::vector<const CounterTrack*>& counters, const std::string& label,
                   bool zones);
    void asyncLane(const AsyncTrack& track);
    void instantLane();
    void threadLanes();
    void budget();

    const Timeline& mTimeline;
    std::vector<Lane> mLanes;
    size_t mLanesLeftOut = 0;
    size_t mRowsLeftOut = 0;    // sections nested deeper than a lane's rows
    size_t mSeriesLeftOut = 0;  // zones past a lane's kMaxSeriesPerLane
    // Flow ends: (thread, slice) -> the end's number; 2 per flow, from first.
    std::unordered_map<uint64_t, long> mFlowEnds;
    static uint64_t Key(size_t thread, size_t slice) {
        return (static_cast<uint64_t>(thread) << 32) | slice;
    }
};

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
        series.color = kLineColors[i % std::size(kLineColors)];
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
    for (size_t f = 0; f < mTimeline.flows.size(); ++f) {
        const Flow& flow = mTimeline.flows[f];
        mFlowEnds[Key(flow.fromThread, flow.fromSlice)] = static_cast<long>(2 * f);
        mFlowEnds[Key(flow.toThread, flow.toSlice)] = static_cast<long>(2 * f + 1);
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
            for (const Slice& slice : thread.slices) {
                serves = serves || (slice.name.size() > 8 &&
                                    slice.name.compare(slice.name.size() - 8, 8, "::server") == 0);
            }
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
                auto end = mFlowEnds.find(Key(index, s));
                if (end != mFlowEnds.end()) item.flowEnd = end->second;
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

// Shares kMaxPageItems among the lists of items: the short ones keep all theirs, the long ones
// share the rest equally and are summarised to their share.
void PageModel::budget() {
    struct List {
        size_t size;
        std::vector<Item>* items;
        Series* series;
        const char* what;
    };
    std::vector<List> lists;
    for (Lane& lane : mLanes) {
        for (auto& row : lane.rowItems) {
            lists.push_back({row.size(), &row, nullptr,
                             lane.kind == 'c'   ? "changes"
                             : lane.kind == 'm' ? "marks"
                                                : "sections"});
        }
        if (!lane.logs.empty())
            lists.push_back({lane.logs.size(), &lane.logs, nullptr, "log lines"});
        for (Series& series : lane.series) {
            lists.push_back({series.points.size(), nullptr, &series, nullptr});
        }
    }
    std::sort(lists.begin(), lists.end(),
              [](const List& a, const List& b) { return a.size < b.size; });
    size_t left = kMaxPageItems;
    for (size_t i = 0; i < lists.size(); ++i) {
        const size_t share = std::max<size_t>(left / (lists.size() - i), 1);
        const List& list = lists[i];
        if (list.items != nullptr) {
            Summarise(list.items, share, span(), list.what);
            left -= std::min(left, list.items->size());
        } else {
            SummariseSeries(list.series, share, span());
            left -= std::min(left, list.series->points.size());
        }
    }
}

std::string PageModel::json(int width) const {
    std::string out = "{\"span\":" + std::to_string(span()) +
                      ",\"start\":" + std::to_string(mTimeline.startUs) +
                      ",\"width\":" + std::to_string(width) + ",\"lanes\":[";
    // Where each flow end was drawn: (lane, item).
    std::vector<std::pair<long, long>> ends(2 * mTimeline.flows.size(), {-1, -1});
    std::string clip;
    auto text = [&](std::string_view value) { AppendJsonString(&out, Clipped(value, &clip)); };
    auto item = [&](const Item& it, bool withRow) {
        out += "[" + std::to_string(it.t0) + "," + std::to_string(it.t1);
        if (withRow) out += "," + std::to_string(it.row);
        out += ",";
        text(it.label);
        out += ",";
        text(it.head);
        out += ",";
        text(it.more);
        out += ",";
        AppendJsonString(&out, it.color);
        out += "," + std::to_string(it.flags) + "]";
    };
    for (size_t l = 0; l < mLanes.size(); ++l) {
        const Lane& lane = mLanes[l];
        out += l == 0 ? "\n{" : ",\n{";
        out += std::string("\"k\":\"") + lane.kind + "\",\"label\":";
        text(lane.label);
        if (!lane.note.empty()) {
            out += ",\"note\":";
            text(lane.note);
        }
        if (lane.kind == 's' || lane.kind == 'c' || lane.kind == 'm') {
            out += ",\"rows\":" + std::to_string(lane.rows) + ",\"items\":[";
            long index = 0;
            for (const auto& row : lane.rowItems) {
                for (const Item& it : row) {
                    if (index > 0) out += ",";
                    item(it, lane.kind == 's');
                    if (it.flowEnd >= 0) ends[it.flowEnd] = {static_cast<long>(l), index};
                    ++index;
                }
            }
            out += "]";
        }
        if (!lane.logs.empty()) {
            out += ",\"logs\":[";
            for (size_t i = 0; i < lane.logs.size(); ++i) {
                if (i > 0) out += ",";
                item(lane.logs[i], false);
            }
            out += "]";
        }
        if (lane.kind == 'l') {
            out += ",\"scale\":" + Format("%g", lane.scale) + ",\"unit\":";
            AppendJsonString(&out, lane.unit);
            out += ",\"height\":" + std::to_string(lane.height) + ",\"series\":[";
            for (size_t s = 0; s < lane.series.size(); ++s) {
                const Series& series = lane.series[s];
                out += s == 0 ? "{\"name\":" : ",{\"name\":";
                text(series.name);
                out += ",\"color\":\"" + series.color + "\",\"points\":[";
                for (size_t p = 0; p < series.points.size(); ++p) {
                    out += (p == 0 ? "" : ",") + std::to_string(series.points[p].first) + "," +
                           std::to_string(series.points[p].second);
                }
                out += "]}";
            }
            out += "]";
        }
        out += "}";
    }
    out += "\n],\"flows\":[";
    bool first = true;
    for (size_t f = 0; f < mTimeline.flows.size(); ++f) {
        const auto& from = ends[2 * f];
        const auto& to = ends[2 * f + 1];
        if (from.first < 0 || to.first < 0) continue;  // an end was summarised or left out
        out += first ? "" : ",";
        first = false;
        out += "[" + std::to_string(from.first) + "," + std::to_string(from.second) + "," +
               std::to_string(to.first) + "," + std::to_string(to.second) + "]";
    }
    out += "],\"lanesLeftOut\":" + std::to_string(mLanesLeftOut) +
           ",\"rowsLeftOut\":" + std::to_string(mRowsLeftOut) + "}";
    return out;
}

}  // namespace

std::string EscapeXml(const std::string& text) {
    std::string out;
    out.reserve(text.size());
    for (char c : text) {
        switch (c) {
            case '&':
                out += "&amp;";
                break;
            case '<':
                out += "&lt;";
                break;
            case '>':
                out += "&gt;";
                break;
            case '"':
                out += "&quot;";
                break;
            case '\'':
                out += "&#39;";
                break;
            default:
                out += static_cast<unsigned char>(c) < 0x20 || c == 0x7f ? ' ' : c;
        }
    }
    return out;
}

std::string RenderTimelinePage(const Timeline& timeline, const PageOptions& options) {
    std::string page =
            "<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n<title>" +
            EscapeXml(options.title) + "</title>\n<style>\n" + kPageStyle +
            "</style>\n</head>\n<body>\n<h1>" + EscapeXml(options.title) + "</h1>\n";
    page += "<p>" + std::to_string(timeline.events) + " events";
    if (!options.source.empty()) page += " from " + EscapeXml(options.source);
    if (timeline.events > 0) {
        page += ", over " + Duration(timeline.endUs - timeline.startUs) + " from " +
                Offset(timeline.startUs) + " on the monotonic clock";
    }
    page += ".</p>\n";
    const ProblemList& problems = timeline.problems;
    if (!problems.empty()) {
        page += "<details class=\"problems\" open>\n<summary>" + std::to_string(problems.total()) +
                " problems in the trace (" + std::to_string(problems.errors()) +
                " errors): the page shows what could be read</summary>\n<ul>\n";
        const std::vector<Problem> listed = problems.listed();
        for (const Problem& problem : listed) {
            page += std::string("<li class=\"") +
                    (problem.severity == Problem::kError ? "error" : "warning") + "\">" +
                    (problem.line > 0 ? "line " + std::to_string(problem.line) + ": " : "") +
                    EscapeXml(problem.message) + "</li>\n";
        }
        if (problems.total() > listed.size()) {
            page += "<li class=\"more\">and " + std::to_string(problems.total() - listed.size()) +
                    " more, not listed</li>\n";
        }
        page += "</ul>\n</details>\n";
    }
    if (timeline.events == 0) {
        page += "<p>No events could be read.</p>\n</body>\n</html>\n";
        return page;
    }
    PageModel model(timeline);
    model.build();
    if (model.lanesLeftOut() > 0 || model.rowsLeftOut() > 0 || model.seriesLeftOut() > 0) {
        page += "<p class=\"note\">Not drawn (the JSON has them): " +
                std::to_string(model.lanesLeftOut()) + " lanes past the first " +
                std::to_string(kMaxPageLanes) + ", " + std::to_string(model.rowsLeftOut()) +
                " slices nested deeper than a lane's " + std::to_string(kMaxRowsPerLane) +
                " rows, " + std::to_string(model.seriesLeftOut()) + " zones past the first " +
                std::to_string(kMaxSeriesPerLane) + ".</p>\n";
    }
    page += kPageToolbar;
    page += "<svg id=\"timeline\" xmlns=\"http://www.w3.org/2000/svg\" font-family=\"sans-serif\" "
            "font-size=\"11\"></svg>\n<noscript>The timeline is drawn by the page's script; "
            "the JSON output has every event.</noscript>\n"
            "<script type=\"application/json\" id=\"timeline-data\">" +
            model.json(std::max(options.width, 200)) + "</script>\n<script>\n" + kPageScript +
            "</script>\n</body>\n</html>\n";
    return page;
}

}  // namespace trace2timeline
