// The JSON and the page written for a small trace of the manager's kind.

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <regex>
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
        if (event["ph"] == "i") {
            EXPECT_EQ(event["name"], "suspend vote: service 5, pid 20");
        }
        if (event["ph"] == "M" && event["name"] == "thread_name" && event["tid"] == 12) {
            EXPECT_EQ(event["args"]["name"], "nimbo_thermal");
        }
        if (event["ph"] == "C" && event["name"] == "chip state" && event["ts"] == 5100100) {
            EXPECT_EQ(event["args"]["value"], 3);
        }
    }
    // Sections 3, async 1 pair, counters 6, one instant; names of 2 processes and 4 threads.
    EXPECT_EQ(phases, (std::map<std::string, int>{
                              {"X", 3}, {"b", 1}, {"e", 1}, {"C", 6}, {"i", 1}, {"M", 6}}));
    EXPECT_EQ(json["otherData"]["source"], "trace.txt");
}

TEST(OutputsTest, ThePageHasALaneForEachKindAndEscapesNames) {
    PageOptions options;
    options.title = "Timeline <of> the sample";
    options.source = "trace.txt";
    const std::string page = RenderTimelinePage(Sample(), options);

    EXPECT_EQ(page.find("<script"), std::string::npos);
    EXPECT_EQ(page.find("http://", page.find("<svg") + 60), std::string::npos);  // only xmlns
    EXPECT_NE(page.find("<title>Timeline &lt;of&gt; the sample</title>"), std::string::npos);
    // Group headings and lane labels, in order.
    size_t at = 0;
    for (const char* label :
         {">Chip<", ">chip state<", ">Services<", ">service 5<", ">Clock and thermal<",
          ">clock mode<", ">thermal condition<", ">thermal zones (°C)<", ">kpx_cpu<", ">Events<",
          ">instants<", ">nimbomanagerd (pid 10)<", ">HwBinder:10_1-11<", ">nimboctl (pid 20)<",
          ">nimboctl-20<"}) {
        const size_t found = page.find(label, at);
        EXPECT_NE(found, std::string::npos) << label;
        if (found != std::string::npos) at = found;
    }
    // Segments named by value, each with its hover title.
    EXPECT_NE(page.find("<title>chip state: RESUME (3)\n0.100100 s – 0.600000 s (499.900 ms)"),
              std::string::npos);
    EXPECT_NE(page.find("<title>clock mode: Functional (4)"), std::string::npos);
    EXPECT_NE(page.find("<title>service 5 (id 5)\n0.100200 s – 0.600000 s"), std::string::npos);
    EXPECT_NE(page.find("<title>kpx_cpu: 91.0 °C"), std::string::npos);
    EXPECT_NE(page.find("<title>suspend vote: service 5, pid 20\n0.300000 s"), std::string::npos);
    EXPECT_NE(page.find("<title>&lt;b&gt;&amp;&quot;odd&quot;&lt;/b&gt;\n"), std::string::npos);
    EXPECT_EQ(page.find("<b>&"), std::string::npos);
    EXPECT_EQ(page.find("problems in the trace"), std::string::npos);
    // The time axis.
    EXPECT_NE(page.find(">0.0 s<"), std::string::npos);
    EXPECT_NE(page.find(">0.6 s<"), std::string::npos);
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
    EXPECT_NE(page.find("<title>kept\n"), std::string::npos);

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
