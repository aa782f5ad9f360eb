#include "TimelinePage.h"

#include <math.h>
#include <stdio.h>

#include <algorithm>
#include <functional>
#include <map>
#include <set>
#include <string_view>
#include <vector>

namespace trace2timeline {

namespace {

constexpr int kLabelWidth = 230;
constexpr int kRightMargin = 24;
constexpr int kAxisHeight = 34;
constexpr int kGroupHeight = 24;
constexpr int kLaneGap = 5;
constexpr int kStateLaneHeight = 22;
constexpr int kAsyncLaneHeight = 18;
constexpr int kLinesLaneHeight = 120;
constexpr int kCounterLaneHeight = 56;
constexpr int kInstantLaneHeight = 24;
constexpr int kSectionRowHeight = 15;
constexpr double kCharWidth = 6.2;  // of the 11 px labels inside slices

constexpr std::string_view kZonePrefix = "thermal zone ";

// The manager's counters whose values have names.
struct NamedValue {
    const char* name;
    const char* color;
};
struct StateCounter {
    const char* counter;
    std::vector<NamedValue> values;  // by value, from 0
};
const std::vector<StateCounter>& StateCounters() {
    static const std::vector<StateCounter> counters = {
            {"chip state",
             {{"OFF", "#adb5bd"},
              {"SUSPEND", "#748ffc"},
              {"STANDBY", "#ffc078"},
              {"RESUME", "#69db7c"}}},
            {"clock mode",
             {{"Standby", "#ced4da"},
              {"Lower", "#a5d8ff"},
              {"MediumLow", "#74c0fc"},
              {"MediumHigh", "#4dabf7"},
              {"Functional", "#1c7ed6"},
              {"Unknown", "#e9ecef"}}},
            {"thermal condition",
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

const char* const kLineColors[] = {"#e03131", "#1971c2", "#2f9e44", "#f08c00",
                                   "#9c36b5", "#0c8599", "#c2255c", "#5c940d"};

std::string Format(const char* format, double value) {
    char text[64];
    snprintf(text, sizeof(text), format, value);
    return text;
}

std::string Px(double value) {
    return Format("%.1f", value);
}

std::string Duration(int64_t us) {
    if (us < 1000) return std::to_string(us) + " µs";
    if (us < 1000000) return Format("%.3f ms", us / 1e3);
    return Format("%.3f s", us / 1e6);
}

std::string Offset(int64_t us) {
    return Format("%.6f s", us / 1e6);
}

uint32_t Hash(std::string_view text) {
    uint32_t hash = 2166136261u;
    for (char c : text) hash = (hash ^ static_cast<unsigned char>(c)) * 16777619u;
    return hash;
}

// A pale colour of its own for each name, so the same operation looks the same everywhere.
std::string NameColor(std::string_view name) {
    return "hsl(" + std::to_string(Hash(name) % 360) + ",60%,78%)";
}

// The start of |text| that fits |width| pixels, or "" when not even a few characters do.
std::string Fitting(const std::string& text, double width) {
    const int room = static_cast<int>((width - 6) / kCharWidth);
    if (room < 3) return "";
    if (static_cast<int>(text.size()) <= room) return text;
    std::string cut = text.substr(0, room - 1);
    while (!cut.empty() && (static_cast<unsigned char>(cut.back()) & 0xc0) == 0x80) cut.pop_back();
    if (!cut.empty() && static_cast<unsigned char>(cut.back()) >= 0xc0) cut.pop_back();
    return cut + "…";
}

class Page {
  public:
    Page(const Timeline& timeline, const PageOptions& options)
        : mTimeline(timeline),
          mWidth(std::max(options.width, 200)),
          mSpan(std::max<int64_t>(timeline.endUs - timeline.startUs, 1)) {}

    std::string svg() {
        layOut();
        std::string body;
        mOut = &body;
        for (const auto& [y, draw] : mLanes) draw(y);
        std::string back;
        mOut = &back;
        drawAxis();
        drawInstantGuides();
        const int height = mHeight + 10;
        const int width = kLabelWidth + mWidth + kRightMargin;
        return "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"" + std::to_string(width) +
               "\" height=\"" + std::to_string(height) + "\" viewBox=\"0 0 " +
               std::to_string(width) + " " + std::to_string(height) +
               "\" font-family=\"sans-serif\" font-size=\"11\">\n" + back + body + "</svg>\n";
    }

  private:
    double x(int64_t us) const {
        return kLabelWidth + static_cast<double>(us - mTimeline.startUs) * mWidth / mSpan;
    }
    void put(const std::string& text) { *mOut += text; }

    void rect(double x0, double x1, double y, double height, const std::string& fill,
              const std::string& title, const std::string& label, bool dashed = false) {
        const double width = std::max(x1 - x0, 1.0);
        put("<g><title>" + title + "</title><rect x=\"" + Px(x0) + "\" y=\"" + Px(y) +
            "\" width=\"" + Px(width) + "\" height=\"" + Px(height) + "\" fill=\"" + fill +
            "\" stroke=\"#495057\" stroke-width=\"0.4\"" +
            (dashed ? " stroke-dasharray=\"3,2\"" : "") + "/>");
        const std::string shown = Fitting(label, width);
        if (!shown.empty()) {
            put("<text x=\"" + Px(x0 + 3) + "\" y=\"" + Px(y + height / 2 + 4) + "\">" +
                EscapeXml(shown) + "</text>");
        }
        put("</g>\n");
    }
    void laneLabel(int y, int height, const std::string& label) {
        put("<text x=\"12\" y=\"" + std::to_string(y + height / 2 + 4) + "\">" +
            EscapeXml(Fitting(label, kLabelWidth - 14)) + "</text>\n");
        put("<line x1=\"" + std::to_string(kLabelWidth) + "\" x2=\"" +
            std::to_string(kLabelWidth + mWidth) + "\" y1=\"" + std::to_string(y + height) +
            "\" y2=\"" + std::to_string(y + height) + "\" stroke=\"#e9ecef\"/>\n");
    }
    std::string span(int64_t startUs, int64_t endUs) const {
        return "\n" + Offset(startUs - mTimeline.startUs) + " – " +
               Offset(endUs - mTimeline.startUs) + " (" + Duration(endUs - startUs) + ")";
    }

    void addLane(int height, std::function<void(int)> draw) {
        mLanes.emplace_back(mHeight, std::move(draw));
        mHeight += height + kLaneGap;
    }
    void addGroup(const std::string& title) {
        addLane(kGroupHeight - kLaneGap, [this, title](int y) {
            put("<text x=\"4\" y=\"" + std::to_string(y + 14) + "\" font-weight=\"bold\">" +
                EscapeXml(title) + "</text>\n");
        });
    }

    void layOut() {
        mHeight = kAxisHeight;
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

        const auto chip = countersNamed([](const std::string& n) { return n == "chip state"; });
        if (!chip.empty()) {
            addGroup("Chip");
            for (const CounterTrack* counter : chip) stateLane(*counter, counterLabel(*counter));
        }
        if (!mTimeline.asyncTracks.empty()) {
            const bool services = std::all_of(
                    mTimeline.asyncTracks.begin(), mTimeline.asyncTracks.end(),
                    [](const AsyncTrack& t) { return t.name.rfind("service ", 0) == 0; });
            addGroup(services ? "Services" : "Async slices");
            std::vector<const AsyncTrack*> tracks;
            for (const AsyncTrack& track : mTimeline.asyncTracks) tracks.push_back(&track);
            std::stable_sort(tracks.begin(), tracks.end(),
                             [](const AsyncTrack* a, const AsyncTrack* b) {
                                 return NaturalLess(a->name, b->name);
                             });
            for (const AsyncTrack* track : tracks) asyncLane(*track);
        }
        const auto thermal = countersNamed(
                [](const std::string& n) { return n == "clock mode" || n == "thermal condition"; });
        const auto zones =
                countersNamed([](const std::string& n) { return n.rfind(kZonePrefix, 0) == 0; });
        if (!thermal.empty() || !zones.empty()) {
            addGroup("Clock and thermal");
            for (const char* name : {"clock mode", "thermal condition"}) {
                for (const CounterTrack* counter : thermal) {
                    if (counter->name == name) stateLane(*counter, counterLabel(*counter));
                }
            }
            if (!zones.empty()) linesLane(zones, "thermal zones (°C)", kLinesLaneHeight, true);
        }
        const auto others = countersNamed([](const std::string& n) {
            return FindStateCounter(n) == nullptr && n.rfind(kZonePrefix, 0) != 0;
        });
        if (!others.empty()) {
            addGroup("Counters");
            for (const CounterTrack* counter : others) {
                linesLane({counter}, counterLabel(*counter), kCounterLaneHeight, false);
            }
        }
        if (!mTimeline.instants.empty()) {
            addGroup("Events");
            instantLane();
        }
        int pid = -1;
        for (const ThreadTrack& thread : mTimeline.threads) {
            if (thread.slices.empty()) continue;
            if (thread.pid != pid) {
                pid = thread.pid;
                auto name = mTimeline.processNames.find(pid);
                addGroup((name != mTimeline.processNames.end() ? name->second : "process") +
                         " (pid " + std::to_string(pid) + ")");
            }
            threadLane(thread);
        }
    }

    // A counter whose values are states: a coloured segment per value, named where known.
    void stateLane(const CounterTrack& counter, const std::string& label) {
        const StateCounter* names = FindStateCounter(counter.name);
        addLane(kStateLaneHeight, [this, &counter, label, names](int y) {
            laneLabel(y, kStateLaneHeight, label);
            const auto& samples = counter.samples;
            for (size_t i = 0; i < samples.size();) {
                size_t next = i + 1;
                while (next < samples.size() && samples[next].value == samples[i].value) ++next;
                const int64_t start = samples[i].timeUs;
                const int64_t end = next < samples.size() ? samples[next].timeUs : mTimeline.endUs;
                const int64_t value = samples[i].value;
                std::string name = std::to_string(value);
                std::string fill = NameColor(name);
                if (names != nullptr && value >= 0 &&
                    value < static_cast<int64_t>(names->values.size())) {
                    name = names->values[value].name;
                    fill = names->values[value].color;
                }
                const std::string shown =
                        names != nullptr ? name + " (" + std::to_string(value) + ")" : name;
                rect(x(start), x(end), y + 2, kStateLaneHeight - 4, fill,
                     EscapeXml(label + ": " + shown) + span(start, end), name);
                i = next;
            }
        });
    }

    void asyncLane(const AsyncTrack& track) {
        addLane(kAsyncLaneHeight, [this, &track](int y) {
            laneLabel(y, kAsyncLaneHeight, track.name);
            for (const AsyncTrack::Entry& entry : track.slices) {
                const Slice& slice = entry.slice;
                rect(x(slice.startUs), x(slice.endUs), y + 1, kAsyncLaneHeight - 2,
                     NameColor(track.name),
                     EscapeXml(track.name) + " (id " + std::to_string(entry.cookie) + ")" +
                             span(slice.startUs, slice.endUs) +
                             (slice.unfinished ? "\nstill running at the end of the trace" : ""),
                     track.name, slice.unfinished);
            }
        });
    }

    // Counters as lines sharing one scale; zone readings are millidegrees, shown in degrees.
    void linesLane(std::vector<const CounterTrack*> counters, const std::string& label, int height,
                   bool milli) {
        addLane(height, [this, counters, label, height, milli](int y) {
            const double scale = milli ? 1000.0 : 1.0;
            double low = INFINITY;
            double high = -INFINITY;
            for (const CounterTrack* counter : counters) {
                for (const auto& sample : counter->samples) {
                    low = std::min(low, sample.value / scale);
                    high = std::max(high, sample.value / scale);
                }
            }
            if (high - low < 1e-9) {
                low -= 1;
                high += 1;
            }
            const double top = y + 6;
            const double bottom = y + height - 6;
            auto vy = [&](double v) { return bottom - (v - low) / (high - low) * (bottom - top); };
            put("<text x=\"" + std::to_string(kLabelWidth - 4) + "\" y=\"" + Px(top + 4) +
                "\" text-anchor=\"end\" fill=\"#868e96\">" + Format("%g", high) + "</text>\n");
            put("<text x=\"" + std::to_string(kLabelWidth - 4) + "\" y=\"" + Px(bottom) +
                "\" text-anchor=\"end\" fill=\"#868e96\">" + Format("%g", low) + "</text>\n");
            put("<text x=\"12\" y=\"" + std::to_string(y + 14) + "\">" + EscapeXml(label) +
                "</text>\n");
            for (size_t i = 0; i < counters.size(); ++i) {
                const CounterTrack& counter = *counters[i];
                const std::string color = kLineColors[i % std::size(kLineColors)];
                std::string name = counter.name;
                if (milli && name.rfind(kZonePrefix, 0) == 0)
                    name = name.substr(kZonePrefix.size());
                if ((milli || counters.size() > 1) && 30 + 12 * static_cast<int>(i) < height) {
                    const int legendY = y + 30 + 12 * static_cast<int>(i);
                    put("<rect x=\"14\" y=\"" + std::to_string(legendY - 8) +
                        "\" width=\"10\" height=\"3\" fill=\"" + color + "\"/><text x=\"28\" y=\"" +
                        std::to_string(legendY) + "\">" + EscapeXml(name) + "</text>\n");
                }
                std::string points;
                std::string marks;
                for (const auto& sample : counter.samples) {
                    const double px = x(sample.timeUs);
                    const double py = vy(sample.value / scale);
                    points += Px(px) + "," + Px(py) + " ";
                    marks += "<circle cx=\"" + Px(px) + "\" cy=\"" + Px(py) +
                             "\" r=\"2.2\" fill=\"" + color + "\"><title>" + EscapeXml(name) +
                             ": " + Format(milli ? "%.1f °C" : "%g", sample.value / scale) + "\n" +
                             Offset(sample.timeUs - mTimeline.startUs) + "</title></circle>";
                }
                put("<polyline fill=\"none\" stroke=\"" + color +
                    "\" stroke-width=\"1.5\" points=\"" + points + "\"/>\n" + marks + "\n");
            }
            put("<line x1=\"" + std::to_string(kLabelWidth) + "\" x2=\"" +
                std::to_string(kLabelWidth + mWidth) + "\" y1=\"" + std::to_string(y + height) +
                "\" y2=\"" + std::to_string(y + height) + "\" stroke=\"#e9ecef\"/>\n");
        });
    }

    static const char* InstantColor(const std::string& name) {
        if (name.rfind("fatal", 0) == 0 || name.find("watchdog") != std::string::npos) {
            return "#e03131";
        }
        if (name.find("vote") != std::string::npos) return "#1971c2";
        return "#495057";
    }

    void instantLane() {
        addLane(kInstantLaneHeight, [this](int y) {
            laneLabel(y, kInstantLaneHeight, "instants");
            for (const Instant& instant : mTimeline.instants) {
                const double px = x(instant.timeUs);
                put("<path d=\"M" + Px(px - 5) + "," + std::to_string(y + 4) + " L" + Px(px + 5) +
                    "," + std::to_string(y + 4) + " L" + Px(px) + "," +
                    std::to_string(y + kInstantLaneHeight - 4) + " Z\" fill=\"" +
                    InstantColor(instant.name) + "\" fill-opacity=\"0.85\"><title>" +
                    EscapeXml(instant.name) + "\n" + Offset(instant.timeUs - mTimeline.startUs) +
                    ", thread " + std::to_string(instant.tid) + "</title></path>\n");
            }
        });
    }

    void threadLane(const ThreadTrack& thread) {
        const int rows = std::max(thread.depth, 1);
        const int height = rows * kSectionRowHeight + 2;
        addLane(height, [this, &thread, height](int y) {
            laneLabel(y, height, thread.name + "-" + std::to_string(thread.tid));
            for (const Slice& slice : thread.slices) {
                rect(x(slice.startUs), x(slice.endUs), y + 1 + slice.depth * kSectionRowHeight,
                     kSectionRowHeight - 1, NameColor(slice.name),
                     EscapeXml(slice.name) + span(slice.startUs, slice.endUs) + "\nthread " +
                             EscapeXml(thread.name) + "-" + std::to_string(thread.tid) +
                             (slice.unfinished ? "\nnot ended by the end of the trace" : ""),
                     slice.name, slice.unfinished);
            }
        });
    }

    void drawAxis() {
        const double raw = mSpan / 10.0;
        const double magnitude = pow(10, floor(log10(raw)));
        double step = magnitude;
        for (double factor : {1.0, 2.0, 5.0, 10.0}) {
            if (factor * magnitude >= raw) {
                step = factor * magnitude;
                break;
            }
        }
        const int decimals = std::clamp(static_cast<int>(ceil(-log10(step / 1e6))), 0, 6);
        const std::string format = "%." + std::to_string(decimals) + "f s";
        for (double t = 0; t <= mSpan + step / 2; t += step) {
            const double px = kLabelWidth + t * mWidth / mSpan;
            if (px > kLabelWidth + mWidth + 1) break;
            put("<line x1=\"" + Px(px) + "\" x2=\"" + Px(px) + "\" y1=\"" +
                std::to_string(kAxisHeight - 8) + "\" y2=\"" + std::to_string(mHeight) +
                "\" stroke=\"#f1f3f5\"/>\n<text x=\"" + Px(px) + "\" y=\"" +
                std::to_string(kAxisHeight - 12) + "\" text-anchor=\"middle\" fill=\"#495057\">" +
                Format(format.c_str(), t / 1e6) + "</text>\n");
        }
        put("<line x1=\"" + std::to_string(kLabelWidth) + "\" x2=\"" +
            std::to_string(kLabelWidth + mWidth) + "\" y1=\"" + std::to_string(kAxisHeight - 8) +
            "\" y2=\"" + std::to_string(kAxisHeight - 8) + "\" stroke=\"#868e96\"/>\n");
    }

    // A faint line through every lane at each instant, to see what happened around it.
    void drawInstantGuides() {
        for (const Instant& instant : mTimeline.instants) {
            const double px = x(instant.timeUs);
            put("<line x1=\"" + Px(px) + "\" x2=\"" + Px(px) + "\" y1=\"" +
                std::to_string(kAxisHeight - 8) + "\" y2=\"" + std::to_string(mHeight) +
                "\" stroke=\"" + InstantColor(instant.name) +
                "\" stroke-opacity=\"0.18\" stroke-dasharray=\"2,3\"/>\n");
        }
    }

    // "service 10" after "service 9".
    static bool NaturalLess(const std::string& a, const std::string& b) {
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

    const Timeline& mTimeline;
    const int mWidth;
    const int64_t mSpan;
    int mHeight = 0;
    std::vector<std::pair<int, std::function<void(int)>>> mLanes;
    std::string* mOut = nullptr;
};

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
            EscapeXml(options.title) +
            "</title>\n<style>\n"
            "body { font-family: sans-serif; margin: 16px; color: #212529; }\n"
            "h1 { font-size: 20px; margin: 0 0 6px; }\n"
            "p { margin: 4px 0; }\n"
            ".problems { color: #c92a2a; }\n"
            ".problems li.warning { color: #e67700; }\n"
            "</style>\n</head>\n<body>\n<h1>" +
            EscapeXml(options.title) + "</h1>\n";
    const size_t errors = timeline.problems.errors();
    page += "<p>" + std::to_string(timeline.events) + " events";
    if (!options.source.empty()) page += " from " + EscapeXml(options.source);
    if (timeline.events > 0) {
        page += ", over " + Duration(timeline.endUs - timeline.startUs) + " from " +
                Offset(timeline.startUs) + " on the monotonic clock";
    }
    page += ". Hover over a slice, a reading or a mark for its details.</p>\n";
    if (!timeline.problems.empty()) {
        page += "<details class=\"problems\" open>\n<summary>" +
                std::to_string(timeline.problems.total()) + " problems in the trace (" +
                std::to_string(errors) +
                " errors): the page shows what could be read</summary>\n<ul>\n";
        for (const Problem& problem : timeline.problems.listed()) {
            page += std::string("<li class=\"") +
                    (problem.severity == Problem::kError ? "error" : "warning") + "\">" +
                    (problem.line > 0 ? "line " + std::to_string(problem.line) + ": " : "") +
                    EscapeXml(problem.message) + "</li>\n";
        }
        page += "</ul>\n</details>\n";
    }
    if (timeline.events == 0) {
        page += "<p>No events could be read.</p>\n";
    } else {
        page += Page(timeline, options).svg();
    }
    page += "</body>\n</html>\n";
    return page;
}

}  // namespace trace2timeline
