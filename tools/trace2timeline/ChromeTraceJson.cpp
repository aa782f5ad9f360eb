#include "ChromeTraceJson.h"

#include "JsonText.h"

namespace trace2timeline {

namespace {

class EventWriter {
  public:
    explicit EventWriter(std::ostream& out) : mOut(out) {}

    // Starts an event with its common fields; the caller appends the rest and calls end().
    std::string& begin(const char* phase, std::string_view name, int pid, int tid, int64_t timeUs) {
        mLine.clear();
        mLine += mFirst ? "\n" : ",\n";
        mFirst = false;
        mLine += "{\"ph\":\"";
        mLine += phase;
        mLine += "\",\"name\":";
        AppendJsonString(&mLine, name);
        mLine += ",\"pid\":" + std::to_string(pid) + ",\"tid\":" + std::to_string(tid) +
                 ",\"ts\":" + std::to_string(timeUs);
        return mLine;
    }
    void end() {
        mLine += "}";
        mOut << mLine;
    }
    void metadata(const char* what, int pid, int tid, std::string_view name) {
        std::string& line = begin("M", what, pid, tid, 0);
        line += ",\"args\":{\"name\":";
        AppendJsonString(&line, name);
        line += "}";
        end();
    }

  private:
    std::ostream& mOut;
    std::string mLine;
    bool mFirst = true;
};

}  // namespace

void WriteChromeTraceJson(const Timeline& timeline, const std::string& source, std::ostream& out) {
    out << "{\"traceEvents\":[";
    EventWriter events(out);
    for (const auto& [pid, name] : timeline.processNames) {
        events.metadata("process_name", pid, pid, name);
    }
    for (const ThreadTrack& thread : timeline.threads) {
        events.metadata("thread_name", thread.pid, thread.tid, thread.name);
        for (const Slice& slice : thread.slices) {
            std::string& line =
                    events.begin("X", slice.name, thread.pid, thread.tid, slice.startUs);
            line += ",\"dur\":" + std::to_string(slice.endUs - slice.startUs);
            if (slice.unfinished) line += ",\"args\":{\"unfinished\":true}";
            events.end();
        }
    }
    for (const AsyncTrack& track : timeline.asyncTracks) {
        for (const AsyncTrack::Entry& entry : track.slices) {
            const std::string id = ",\"cat\":\"async\",\"id\":" + std::to_string(entry.cookie);
            std::string& begin =
                    events.begin("b", track.name, track.pid, track.pid, entry.slice.startUs);
            begin += id;
            if (entry.slice.unfinished) begin += ",\"args\":{\"unfinished\":true}";
            events.end();
            events.begin("e", track.name, track.pid, track.pid, entry.slice.endUs) += id;
            events.end();
        }
    }
    for (const CounterTrack& counter : timeline.counters) {
        for (const CounterTrack::Sample& sample : counter.samples) {
            events.begin("C", counter.name, counter.pid, counter.pid, sample.timeUs) +=
                    ",\"args\":{\"value\":" + std::to_string(sample.value) + "}";
            events.end();
        }
    }
    for (const Instant& instant : timeline.instants) {
        events.begin("i", instant.name, instant.pid, instant.tid, instant.timeUs) += ",\"s\":\"t\"";
        events.end();
    }
    // Each flow starts in the client's section and ends in the serving one ("bp": "e" binds the
    // end to the slice that encloses it rather than to the next one).
    size_t id = 0;
    for (const Flow& flow : timeline.flows) {
        const ThreadTrack& from = timeline.threads[flow.fromThread];
        const ThreadTrack& to = timeline.threads[flow.toThread];
        const Slice& call = from.slices[flow.fromSlice];
        const Slice& served = to.slices[flow.toSlice];
        const std::string fields = ",\"cat\":\"call\",\"id\":" + std::to_string(++id);
        events.begin("s", call.name, from.pid, from.tid, call.startUs) += fields;
        events.end();
        events.begin("f", call.name, to.pid, to.tid, served.startUs) += fields + ",\"bp\":\"e\"";
        events.end();
    }
    std::string tail = "\n],\"displayTimeUnit\":\"ms\",\"otherData\":{\"source\":";
    AppendJsonString(&tail, source);
    tail += ",\"problems\":" + std::to_string(timeline.problems.total()) + "}}\n";
    out << tail;
}

}  // namespace trace2timeline
