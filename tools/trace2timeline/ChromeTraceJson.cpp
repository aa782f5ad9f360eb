#include "ChromeTraceJson.h"

namespace trace2timeline {

using nlohmann::ordered_json;

namespace {

ordered_json Event(const char* phase, const std::string& name, int pid, int tid, int64_t timeUs) {
    return ordered_json{{"ph", phase}, {"name", name}, {"pid", pid}, {"tid", tid}, {"ts", timeUs}};
}

ordered_json Metadata(const char* what, int pid, int tid, const std::string& name) {
    return ordered_json{
            {"ph", "M"}, {"name", what}, {"pid", pid}, {"tid", tid}, {"args", {{"name", name}}}};
}

}  // namespace

ordered_json ToChromeTraceJson(const Timeline& timeline, const std::string& source) {
    ordered_json events = ordered_json::array();
    for (const auto& [pid, name] : timeline.processNames) {
        events.push_back(Metadata("process_name", pid, pid, name));
    }
    for (const ThreadTrack& thread : timeline.threads) {
        events.push_back(Metadata("thread_name", thread.pid, thread.tid, thread.name));
        for (const Slice& slice : thread.slices) {
            ordered_json event = Event("X", slice.name, thread.pid, thread.tid, slice.startUs);
            event["dur"] = slice.endUs - slice.startUs;
            if (slice.unfinished) event["args"] = {{"unfinished", true}};
            events.push_back(std::move(event));
        }
    }
    for (const AsyncTrack& track : timeline.asyncTracks) {
        for (const AsyncTrack::Entry& entry : track.slices) {
            ordered_json begin = Event("b", track.name, track.pid, track.pid, entry.slice.startUs);
            begin["cat"] = "async";
            begin["id"] = entry.cookie;
            if (entry.slice.unfinished) begin["args"] = {{"unfinished", true}};
            ordered_json end = Event("e", track.name, track.pid, track.pid, entry.slice.endUs);
            end["cat"] = "async";
            end["id"] = entry.cookie;
            events.push_back(std::move(begin));
            events.push_back(std::move(end));
        }
    }
    for (const CounterTrack& counter : timeline.counters) {
        for (const CounterTrack::Sample& sample : counter.samples) {
            ordered_json event = Event("C", counter.name, counter.pid, counter.pid, sample.timeUs);
            event["args"] = {{"value", sample.value}};
            events.push_back(std::move(event));
        }
    }
    for (const Instant& instant : timeline.instants) {
        ordered_json event = Event("i", instant.name, instant.pid, instant.tid, instant.timeUs);
        event["s"] = "t";
        events.push_back(std::move(event));
    }
    return ordered_json{
            {"traceEvents", std::move(events)},
            {"displayTimeUnit", "ms"},
            {"otherData", {{"source", source}, {"problems", timeline.problems.size()}}}};
}

}  // namespace trace2timeline
