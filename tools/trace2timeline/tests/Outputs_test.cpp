// The JSON and the page written for a small trace of the manager's kind.

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <sstream>

#include "ChromeTraceJson.h"
#include "TimelinePage.h"

namespace trace2timeline {
namespace {

constexpr char kTrace[] =
        "   nimbomanagerd-10      (     10) [000] .... 5.000000: tracing_mark_write: C|10|chip "
        "state|1\n"
        "  HwBinder:10_1-11      (     10) [001] .... 5.100000: tracing_mark_write: "
        "B|10|startService\n"
        "  HwBinder:10_1-11      (     10) [001] .... 5.100100: tracing_mark_write: C|10|chip "
        "state|3\n"
        "  HwBinder:10_1-11      (     10) [001] .... 5.100200: tracing_mark_write: S|10|service "
        "5|5\n"
        "  HwBinder:10_1-11      (     10) [001] .... 5.100300: tracing_mark_write: E|10\n"
        "nimbo_thermal-12      (     10) [000] .... 5.200000: tracing_mark_write: C|10|thermal "
        "zone kpx_cpu|45000\n"
        "nimbo_thermal-12      (     10) [000] .... 5.200000: tracing_mark_write: C|10|thermal "
        "condition|0\n"
        "         nimboctl-20      (     20) [001] .... 5.250000: tracing_mark_write: "
        "B|20|HIDL::IManagerService::suspend::client\n"
        "  HwBinder:10_1-11      (     10) [001] .... 5.260000: tracing_mark_write: "
        "B|10|HIDL::IManagerService::suspend::server\n"
        "  HwBinder:10_1-11      (     10) [001] .... 5.290000: tracing_mark_write: E|10\n"
        "nimbo_thermal-12      (     10) [000] .... 5.295000: tracing_mark_write: "
        "I|10|log W NimboThermal: kpx_cpu is warm\n"
        "          reboot-30      (     10) [000] .... 5.296000: tracing_mark_write: "
        "B|10|rebootNimbo\n"
        "          reboot-30      (     10) [000] .... 5.297000: tracing_mark_write: E|10\n"
        "          reboot-31      (     10) [000] .... 5.298000: tracing_mark_write: "
        "B|10|rebootNimbo\n"
        "          reboot-31      (     10) [000] .... 5.299000: tracing_mark_write: E|10\n"
        "  HwBinder:10_1-11      (     10) [001] .... 5.300000: tracing_mark_write: I|10|suspend "
        "vote: service 5, pid 20\n"
        "         nimboctl-20      (     20) [001] .... 5.350000: tracing_mark_write: E|20\n"
        "  HwBinder:10_1-11      (     10) [001] .... 5.400000: tracing_mark_write: "
        "B|10|<b>&\"odd\"</b>\n"
        "nimbo_thermal-12      (     10) [000] .... 5.400000: tracing_mark_write: C|10|thermal "
        "zone kpx_cpu|91000\n"
        "nimbo_thermal-12      (     10) [000] .... 5.400000: tracing_mark_write: C|10|clock "
        "mode|4\n"
        "  HwBinder:10_1-11      (     10) [001] .... 5.500000: tracing_mark_write: E|10\n"
        "  HwBinder:10_1-11      (     10) [001] .... 5.600000: tracing_mark_write: F|10|service "
        "5|5\n";

// The lanes the page's script draws.
nlohmann::json PageData(const std::string& page) {
    const std::string open = "<script type=\"application/json\" id=\"timeline-data\">";
    const size_t start = page.find(open);
    const size_t end = page.find("</script>", start);
    if (start == std::string::npos || end == std::string::npos) return nlohmann::json();
    return nlohmann::json::parse(page.substr(start + open.size(), end - start - open.size()));
}

const nlohmann::json& Lane(const nlohmann::json& data, const std::string& label) {
    static const nlohmann::json kNone = nlohmann::json::object();
    for (const auto& lane : data["lanes"]) {
        if (lane["label"] == label) return lane;
    }
    ADD_FAILURE() << "no lane " << label;
    return kNone;
}

Timeline Sample() {
    std::istringstream input(kTrace);
    return BuildTimeline(ReadTrace(input));
}

TEST(OutputsTest, ChromeJsonHasEveryEventWithItsPhase) {
    std::ostringstream out;
    WriteChromeTraceJson(Sample(), "trace.txt", out);
    const nlohmann::json json = nlohmann::json::parse(out.str());
    ASSERT_TRUE(json.contains("traceEvents"));
    std::map<std::string, int> phases;
    for (const auto& event : json["traceEvents"]) {
        ++phases[event["ph"].get<std::string>()];
        if (event["ph"] == "X" && event["name"] == "startService") {
            EXPECT_EQ(event["pid"], 10);
            EXPECT_EQ(event["tid"], 11);
            EXPECT_EQ(event["ts"], 5100000);
            EXPECT_EQ(event["dur"], 300);
        }
        if (event["ph"] == "b" || event["ph"] == "e") {
            EXPECT_EQ(event["name"], "service 5");
            EXPECT_EQ(event["id"], 5);
            EXPECT_EQ(event["ts"], event["ph"] == "b" ? 5100200 : 5600000);
        }
        if (event["ph"] == "s" || event["ph"] == "f") {
            // From the client's section to the serving one, which encloses the end.
            EXPECT_EQ(event["id"], 1);
            EXPECT_EQ(event["tid"], event["ph"] == "s" ? 20 : 11);
            EXPECT_EQ(event["ts"], event["ph"] == "s" ? 5250000 : 5260000);
            if (event["ph"] == "f") {
                EXPECT_EQ(event["bp"], "e");
            }
        }
        if (event["ph"] == "M" && event["name"] == "thread_name" && event["tid"] == 12) {
            EXPECT_EQ(event["args"]["name"], "nimbo_thermal");
        }
        if (event["ph"] == "C" && event["name"] == "chip state" && event["ts"] == 5100100) {
            EXPECT_EQ(event["args"]["value"], 3);
        }
    }
    // Sections 6, async 1 pair, counters 6, two instants, the call's flow; names of 2 processes
    // and 6 threads.
    EXPECT_EQ(phases, (std::map<std::string, int>{{"X", 6},
                                                  {"b", 1},
                                                  {"e", 1},
                                                  {"C", 6},
                                                  {"i", 2},
                                                  {"s", 1},
                                                  {"f", 1},
                                                  {"M", 8}}));
    EXPECT_EQ(json["otherData"]["source"], "trace.txt");
}

TEST(OutputsTest, ThePageHasALaneForEachKindAndEscapesNames) {
    PageOptions options;
    options.title = "Timeline <of> the sample";
    options.source = "trace.txt";
    const std::string page = RenderTimelinePage(Sample(), options);

    // One file: nothing fetched, the script inline; the only address is the SVG namespace.
    EXPECT_EQ(page.find(" src="), std::string::npos);
    EXPECT_EQ(page.find("http"), page.find("http://www.w3.org/2000/svg"));
    EXPECT_EQ(page.find("http", page.find("http") + 1), std::string::npos);
    EXPECT_NE(page.find("<title>Timeline &lt;of&gt; the sample</title>"), std::string::npos);
    EXPECT_EQ(page.find("<b>&"), std::string::npos);
    EXPECT_EQ(page.find("problems in the trace"), std::string::npos);

    const nlohmann::json data = PageData(page);
    std::vector<std::string> labels;
    for (const auto& lane : data["lanes"]) labels.push_back(lane["label"]);
    EXPECT_EQ(labels, (std::vector<std::string>{
                              "Chip", "chip state", "Services", "service 5", "Clock and thermal",
                              "clock mode", "thermal condition", "thermal zones (°C)", "Events",
                              "instants", "nimbomanagerd (pid 10)", "HwBinder", "nimbo_thermal",
                              "reboot", "nimboctl (pid 20)", "main"}));
    // Segments named by value, with their hover text; times from the first event.
    const auto& chip = Lane(data, "chip state")["items"];
    ASSERT_EQ(chip.size(), 2u);
    EXPECT_EQ(chip[1], nlohmann::json::array({100100, 600000, "RESUME", "chip state: RESUME (3)",
                                              "", "#69db7c", 0}));
    EXPECT_EQ(Lane(data, "clock mode")["items"][0][3], "clock mode: Functional (4)");
    EXPECT_EQ(Lane(data, "service 5")["items"][0][4], "service 5 (id 5)");
    // Readings as (time, value) pairs, in millidegrees with their scale.
    const auto& zones = Lane(data, "thermal zones (°C)");
    EXPECT_EQ(zones["scale"], 1000);
    EXPECT_EQ(zones["series"][0]["name"], "kpx_cpu");
    EXPECT_EQ(zones["series"][0]["points"],
              nlohmann::json::parse("[200000, 45000, 400000, 91000]"));
    // The vote is an instant; the log line is a mark on its thread's lane, not an instant.
    const auto& instants = Lane(data, "instants")["items"];
    ASSERT_EQ(instants.size(), 1u);
    EXPECT_EQ(instants[0][2], "suspend vote: service 5, pid 20");
    const auto& thermal = Lane(data, "nimbo_thermal");
    ASSERT_EQ(thermal["logs"].size(), 1u);
    EXPECT_EQ(thermal["logs"][0][2], "W NimboThermal: kpx_cpu is warm");
    EXPECT_EQ(thermal["logs"][0][5], "#f08c00");
    // The binder thread's sections, the odd name kept as it is (the script escapes it).
    const auto& binder = Lane(data, "HwBinder");
    EXPECT_EQ(binder["rows"], 1);
    std::vector<std::string> names;
    for (const auto& item : binder["items"]) names.push_back(item[3]);
    EXPECT_EQ(names,
              (std::vector<std::string>{"startService", "HIDL::IManagerService::suspend::server",
                                        "<b>&\"odd\"</b>"}));
    // Two reboot threads one after the other share one row of one lane.
    const auto& reboot = Lane(data, "reboot");
    EXPECT_EQ(reboot["rows"], 1);
    EXPECT_EQ(reboot["items"].size(), 2u);
    EXPECT_EQ(reboot["note"], "2 threads: reboot-30, reboot-31");
    // The flow: from the client's call (the last lane) to the serving section.
    const size_t last = data["lanes"].size() - 1;
    ASSERT_EQ(data["flows"].size(), 1u);
    EXPECT_EQ(data["flows"][0], nlohmann::json::array({last, 0, 11, 1}));
}

TEST(OutputsTest, AFatalMarkShowsTheFaultRecordItsRestartCompleted) {
    // Two reports that shared one restart, then the record the restart completed; a later report
    // whose restart the trace does not see the end of.
    const char trace[] =
            "  kernel events-40   (     10) [000] .... 7.000000: tracing_mark_write: I|10|fatal: "
            "error event reported by kernel\n"
            "  HwBinder:10_1-11   (     10) [001] .... 7.000100: tracing_mark_write: I|10|fatal: "
            "failed to resume\n"
            "          reboot-41  (     10) [000] .... 7.010000: tracing_mark_write: I|10|fault 4: "
            "2027-01-04 08:00:00.000, error-event (1): error event reported by kernel (+1 "
            "reports); services: 5; restart succeeded in 9 ms\n"
            "        watchdog-42  (     10) [000] .... 8.000000: tracing_mark_write: I|10|fatal: "
            "watchdog timeout\n";
    std::istringstream input(trace);
    const nlohmann::json data =
            PageData(RenderTimelinePage(BuildTimeline(ReadTrace(input)), PageOptions()));
    const auto& marks = Lane(data, "instants")["items"];
    ASSERT_EQ(marks.size(), 4u);
    const std::string recorded =
            "recorded as fault 4: 2027-01-04 08:00:00.000, error-event (1): error event "
            "reported by kernel (+1 reports); services: 5; restart succeeded in 9 ms";
    for (size_t i : {0, 1}) {
        const std::string hover = marks[i][4];
        EXPECT_NE(hover.find(recorded), std::string::npos) << i << ": " << hover;
    }
    EXPECT_EQ(marks[2][5], "#e03131");  // the record's own mark, coloured as a fatal one
    EXPECT_EQ(std::string(marks[3][4]).find("recorded as"), std::string::npos);
}

TEST(OutputsTest, APageOfADamagedTraceListsItsProblemsAndShowsTheRest) {
    std::istringstream input(
            "a-1 (1) [000] .... 1.000000: tracing_mark_write: B|1|kept\n"
            "a-1 (1) [000] .... 0.500000: tracing_mark_write: E|1\n"
            "not a line\n");
    const std::string page = RenderTimelinePage(BuildTimeline(ReadTrace(input)), PageOptions());
    EXPECT_NE(page.find("3 problems in the trace (2 errors)"), std::string::npos);
    EXPECT_NE(page.find("<li class=\"error\">line 2: the time goes backwards"), std::string::npos);
    EXPECT_NE(page.find("<li class=\"error\">line 3: not a trace-marker line"), std::string::npos);
    EXPECT_NE(page.find("<li class=\"warning\">line 1: section &quot;kept&quot;"),
              std::string::npos);
    const nlohmann::json data = PageData(page);
    const auto& kept = Lane(data, "main")["items"][0];
    EXPECT_EQ(kept[3], "kept");
    EXPECT_EQ(kept[7], 1);  // unfinished

    std::istringstream nothing("garbage\n");
    EXPECT_NE(RenderTimelinePage(BuildTimeline(ReadTrace(nothing)), PageOptions())
                      .find("No events could be read."),
              std::string::npos);
}

TEST(OutputsTest, EscapeXml) {
    EXPECT_EQ(EscapeXml("a<b>&\"c'\x01\n"), "a&lt;b&gt;&amp;&quot;c&#39;  ");
    EXPECT_EQ(EscapeXml("°C"), "°C");
}

}  // namespace
}  // namespace trace2timeline
