/*
 * What a trace says happened, ready to draw: each thread's sections (paired begins and ends,
 * nested), the async slices, the counters' values over time and the instants.
 *
 * Each thread's events must come in time order, as the kernel's buffer gives them; an event
 * earlier than the one before it on its thread is reported and left out. Events of different
 * threads may come in any order (a recorder that stamps events before queueing them writes
 * them a little out of order) and are put in time order. An end with no section begun, or an
 * async end with no begin, is reported and left out; a section or async slice still open at the
 * end of the trace is drawn to the end and marked unfinished.
 *
 * The trace names no call: a flow pairs a serving section with the earliest client's section
 * of the same method, in another process, that is still open when it starts, or failing that
 * (a oneway call) the earliest that ended at most kOnewayFlowWindowUs before it; of the calls
 * not yet paired, the 64 earliest are considered.
 */
#pragma once

#include <stdint.h>

#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "TraceReader.h"

namespace trace2timeline {

struct Slice {
    std::string name;
    int64_t startUs = 0;
    int64_t endUs = 0;
    int depth = 0;            // nesting within its thread, from 0
    bool unfinished = false;  // still open at the end of the trace
};

struct ThreadTrack {
    int pid = 0;
    int tid = 0;
    std::string name;
    std::vector<Slice> slices;  // in order of their start
    int depth = 0;              // rows needed: the deepest nesting + 1
};

// One async name of one process ("service 5"); its slices may overlap when cookies differ.
struct AsyncTrack {
    int pid = 0;
    std::string name;
    struct Entry {
        int64_t cookie = 0;
        Slice slice;
    };
    std::vector<Entry> slices;
};

struct CounterTrack {
    int pid = 0;
    std::string name;
    struct Sample {
        int64_t timeUs = 0;
        int64_t value = 0;
    };
    std::vector<Sample> samples;  // in time order
};

struct Instant {
    int pid = 0;
    int tid = 0;
    int64_t timeUs = 0;
    std::string name;
};

// A call from one process served in another: a client's section "HIDL::<I>::<method>::client"
// and the serving section "HIDL::<I>::<method>::server" (for a oneway call, a status callback, the
// serving section starts after the client's has ended). Indexes into Timeline::threads and
// their slices.
struct Flow {
    size_t fromThread = 0;
    size_t fromSlice = 0;
    size_t toThread = 0;
    size_t toSlice = 0;
};

struct Timeline {
    int64_t startUs = 0;                      // the first event; both 0 when there is none
    int64_t endUs = 0;                        // the last event
    size_t events = 0;                        // events taken in
    std::map<int, std::string> processNames;  // pid -> name
    std::vector<ThreadTrack> threads;         // by pid, then tid
    std::vector<AsyncTrack> asyncTracks;      // by pid, then name
    std::vector<CounterTrack> counters;       // by pid, then name
    std::vector<Instant> instants;            // in time order
    std::vector<Flow> flows;                  // by the start of the serving section
    ProblemList problems;                     // the reader's and the timeline's
};

inline constexpr int64_t kOnewayFlowWindowUs = 2000000;

Timeline BuildTimeline(TraceReadResult trace);

// Whether any problem is an error rather than a warning.
bool HasErrors(const Timeline& timeline);

// Whether a section of this name serves a call ("HIDL::<I>::<method>::server").
bool IsServingSection(std::string_view name);

}  // namespace trace2timeline
