#include "Timeline.h"

#include <stdio.h>

#include <algorithm>
#include <list>
#include <string_view>
#include <tuple>
#include <utility>

namespace trace2timeline {

namespace {

std::string Seconds(int64_t us) {
    char text[32];
    snprintf(text, sizeof(text), "%lld.%06lld s", static_cast<long long>(us / 1000000),
             static_cast<long long>(us % 1000000));
    return text;
}

std::string ThreadLabel(const TraceEvent& event) {
    return "thread " + event.thread + "-" + std::to_string(event.tid);
}

std::string Quoted(const std::string& name) {
    return "\"" + name + "\"";
}

// A section or async slice begun and not yet ended.
struct Open {
    Slice slice;
    int line = 0;
    int pid = 0;  // of the thread that began it
};

class TimelineBuilder {
  public:
    explicit TimelineBuilder(Timeline* timeline) : mTimeline(timeline) {}

    void take(const TraceEvent& event) {
        ThreadTrack& thread = mThreads[{event.pid, event.tid}];
        thread.pid = event.pid;
        thread.tid = event.tid;
        if (thread.name != event.thread) thread.name = event.thread;
        if (event.tid == event.pid) mTimeline->processNames[event.pid] = event.thread;
        switch (event.kind) {
            case 'B': {
                std::vector<Open>& stack = mStacks[event.tid];
                Open open;
                open.slice = {event.name, event.timeUs, event.timeUs,
                              static_cast<int>(stack.size()), false};
                open.line = event.line;
                open.pid = event.pid;
                stack.push_back(std::move(open));
                thread.depth = std::max(thread.depth, static_cast<int>(stack.size()));
                break;
            }
            case 'E': {
                std::vector<Open>& stack = mStacks[event.tid];
                if (stack.empty()) {
                    warn(event.line, Problem::kError,
                         "an end on " + ThreadLabel(event) +
                                 " with no section begun; it is left out");
                    break;
                }
                Slice slice = std::move(stack.back().slice);
                stack.pop_back();
                slice.endUs = event.timeUs;
                thread.slices.push_back(std::move(slice));
                break;
            }
            case 'C': {
                CounterTrack& counter = mCounters[{event.pid, event.name}];
                counter.pid = event.pid;
                counter.name = event.name;
                counter.samples.push_back({event.timeUs, event.value});
                break;
            }
            case 'S': {
                const AsyncKey key{event.pid, event.name, event.value};
                auto open = mAsyncOpen.find(key);
                if (open != mAsyncOpen.end()) {
                    warn(event.line, Problem::kWarning,
                         "async slice " + Quoted(event.name) + " (cookie " +
                                 std::to_string(event.value) +
                                 ") begins again before it ended; the earlier one ends here");
                    endAsync(key, open, event.timeUs);
                }
                Open begun;
                begun.slice = {event.name, event.timeUs, event.timeUs, 0, false};
                begun.line = event.line;
                mAsyncOpen.emplace(key, std::move(begun));
                break;
            }
            case 'F': {
                const AsyncKey key{event.pid, event.name, event.value};
                auto open = mAsyncOpen.find(key);
                if (open == mAsyncOpen.end()) {
                    warn(event.line, Problem::kError,
                         "an async end of " + Quoted(event.name) + " (cookie " +
                                 std::to_string(event.value) + ") with no begin; it is left out");
                    break;
                }
                endAsync(key, open, event.timeUs);
                break;
            }
            case 'I':
                mTimeline->instants.push_back({event.pid, event.tid, event.timeUs, event.name});
                break;
        }
    }

    // Draws what is still open to the end, and hands the tracks over in their order.
    void finish() {
        for (auto& [tid, stack] : mStacks) {
            for (Open& open : stack) {
                ThreadTrack& thread = mThreads[{open.pid, tid}];
                warn(open.line, Problem::kWarning,
                     "section " + Quoted(open.slice.name) + " on thread " + thread.name + "-" +
                             std::to_string(tid) +
                             " never ends; it is drawn to the end of the trace");
                open.slice.endUs = mTimeline->endUs;
                open.slice.unfinished = true;
                thread.slices.push_back(std::move(open.slice));
            }
        }
        for (auto& [key, open] : mAsyncOpen) {
            warn(open.line, Problem::kWarning,
                 "async slice " + Quoted(open.slice.name) + " (cookie " +
                         std::to_string(std::get<2>(key)) +
                         ") never ends; it is drawn to the end of the trace");
            open.slice.endUs = mTimeline->endUs;
            open.slice.unfinished = true;
            addAsync(key, std::move(open.slice));
        }
        for (auto& [id, thread] : mThreads) {
            std::sort(thread.slices.begin(), thread.slices.end(),
                      [](const Slice& a, const Slice& b) {
                          return std::tie(a.startUs, a.depth) < std::tie(b.startUs, b.depth);
                      });
            mTimeline->threads.push_back(std::move(thread));
        }
        for (auto& [id, track] : mAsync) {
            std::sort(track.slices.begin(), track.slices.end(),
                      [](const AsyncTrack::Entry& a, const AsyncTrack::Entry& b) {
                          return a.slice.startUs < b.slice.startUs;
                      });
            mTimeline->asyncTracks.push_back(std::move(track));
        }
        for (auto& [id, counter] : mCounters) mTimeline->counters.push_back(std::move(counter));
    }

  private:
    using AsyncKey = std::tuple<int, std::string, int64_t>;  // pid, name, cookie

    void warn(int line, Problem::Severity severity, const std::string& message) {
        mTimeline->problems.add(line, severity, message);
    }
    void endAsync(const AsyncKey& key, std::map<AsyncKey, Open>::iterator open, int64_t endUs) {
        Slice slice = std::move(open->second.slice);
        slice.endUs = endUs;
        mAsyncOpen.erase(open);
        addAsync(key, std::move(slice));
    }
    void addAsync(const AsyncKey& key, Slice slice) {
        AsyncTrack& track = mAsync[{std::get<0>(key), std::get<1>(key)}];
        track.pid = std::get<0>(key);
        track.name = std::get<1>(key);
        track.slices.push_back({std::get<2>(key), std::move(slice)});
    }
    Timeline* const mTimeline;
    std::map<std::pair<int, int>, ThreadTrack> mThreads;  // (pid, tid)
    std::map<int, std::vector<Open>> mStacks;             // tid -> open sections
    std::map<AsyncKey, Open> mAsyncOpen;
    std::map<std::pair<int, std::string>, AsyncTrack> mAsync;
    std::map<std::pair<int, std::string>, CounterTrack> mCounters;
};

constexpr std::string_view kClientSuffix = "::client";
constexpr size_t kFlowCandidates = 64;
constexpr std::string_view kServerSuffix = "::server";

bool EndsWith(std::string_view text, std::string_view suffix) {
    return text.size() > suffix.size() && text.substr(text.size() - suffix.size()) == suffix;
}

std::vector<Flow> FindFlows(const std::vector<ThreadTrack>& threads) {
    struct Section {
        int64_t startUs;
        int64_t endUs;
        int pid;
        size_t thread;
        size_t slice;
    };
    // By method: the client's sections and the serving ones.
    std::map<std::string_view, std::pair<std::vector<Section>, std::vector<Section>>> methods;
    for (size_t t = 0; t < threads.size(); ++t) {
        const ThreadTrack& thread = threads[t];
        for (size_t s = 0; s < thread.slices.size(); ++s) {
            const std::string_view name = thread.slices[s].name;
            const bool client = EndsWith(name, kClientSuffix);
            if (!client && !IsServingSection(name)) continue;
            auto& [clients, servers] = methods[name.substr(0, name.size() - kClientSuffix.size())];
            (client ? clients : servers)
                    .push_back(
                            {thread.slices[s].startUs, thread.slices[s].endUs, thread.pid, t, s});
        }
    }
    std::vector<Flow> flows;
    for (auto& [method, sides] : methods) {
        auto& [clients, servers] = sides;
        auto byStart = [](const Section& a, const Section& b) { return a.startUs < b.startUs; };
        std::stable_sort(clients.begin(), clients.end(), byStart);
        std::stable_sort(servers.begin(), servers.end(), byStart);
        // The calls begun and not yet paired, in order of their start; a call that ended longer
        // than the oneway window before a serving section was never served.
        std::list<const Section*> waiting;
        size_t next = 0;
        for (const Section& server : servers) {
            for (; next < clients.size() && clients[next].startUs <= server.startUs; ++next) {
                waiting.push_back(&clients[next]);
            }
            const Section* picked = nullptr;
            auto chosen = waiting.end();
            // Only the earliest calls are looked at, so calls that are never served cost a
            // bounded time per serving section.
            size_t looked = 0;
            for (auto it = waiting.begin(); it != waiting.end() && looked++ < kFlowCandidates;) {
                const Section* call = *it;
                if (call->endUs < server.startUs - kOnewayFlowWindowUs) {
                    it = waiting.erase(it);
                    continue;
                }
                if (call->pid != server.pid) {
                    if (call->endUs >= server.startUs) {
                        picked = call;
                        chosen = it;
                        break;
                    }
                    if (picked == nullptr) {
                        picked = call;
                        chosen = it;
                    }
                }
                ++it;
            }
            if (picked == nullptr) continue;
            waiting.erase(chosen);
            flows.push_back({picked->thread, picked->slice, server.thread, server.slice});
        }
    }
    std::sort(flows.begin(), flows.end(), [&](const Flow& a, const Flow& b) {
        return threads[a.toThread].slices[a.toSlice].startUs <
               threads[b.toThread].slices[b.toSlice].startUs;
    });
    return flows;
}

}  // namespace

Timeline BuildTimeline(TraceReadResult trace) {
    Timeline timeline;
    timeline.problems = std::move(trace.problems);

    // Each thread's own order is the order of its events; a step back is a damaged trace.
    std::map<int, int64_t> lastOfThread;
    std::vector<TraceEvent> events;
    events.reserve(trace.events.size());
    for (TraceEvent& event : trace.events) {
        auto [last, first] = lastOfThread.try_emplace(event.tid, event.timeUs);
        if (!first && event.timeUs < last->second) {
            timeline.problems.add(event.line, Problem::kError,
                                  "the time goes backwards on " + ThreadLabel(event) + ", from " +
                                          Seconds(last->second) + " to " + Seconds(event.timeUs) +
                                          "; the event is left out");
            continue;
        }
        last->second = event.timeUs;
        events.push_back(std::move(event));
    }
    std::stable_sort(events.begin(), events.end(),
                     [](const TraceEvent& a, const TraceEvent& b) { return a.timeUs < b.timeUs; });
    timeline.events = events.size();
    if (!events.empty()) {
        timeline.startUs = events.front().timeUs;
        timeline.endUs = events.back().timeUs;
    }

    TimelineBuilder builder(&timeline);
    for (const TraceEvent& event : events) builder.take(event);
    builder.finish();
    timeline.flows = FindFlows(timeline.threads);
    return timeline;
}

bool IsServingSection(std::string_view name) {
    return EndsWith(name, kServerSuffix);
}

bool HasErrors(const Timeline& timeline) {
    return timeline.problems.errors() > 0;
}

}  // namespace trace2timeline
