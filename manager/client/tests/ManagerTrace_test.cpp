// The manager traced: in-process against the simulator with camera and hardware-interface
// tracing on, through start, votes, suspend, resume, a thermal change and a fatal restart; the
// recorded trace is converted to Chrome JSON and to the timeline page, and both must show it.

#include <android-base/file.h>
#include <cutils/properties.h>
#include <gtest/gtest.h>
#include <platform/Trace.h>
#include <testing/TempDeviceRoot.h>
#include <testing/WaitFor.h>
#include <unistd.h>

#include <fstream>
#include <map>
#include <nlohmann/json.hpp>
#include <sstream>

#include "ChromeTraceJson.h"
#include "ManagerServer.h"
#include "ManagerServerTestAccess.h"
#include "ManagerTestSupport.h"
#include "Timeline.h"
#include "TimelinePage.h"
#include "nimbo_sim/Simulator.h"

using namespace std::chrono_literals;

namespace android {
namespace NimboManager {
namespace {

using testing_support::WaitFor;
using trace2timeline::Timeline;

class ManagerTraceTest : public ::testing::Test {
  protected:
    void SetUp() override {
        property_set(platform::kTraceTagsProperty, "0xc00");
        platform::TraceUpdateTags();
        sim.chip().setTransitionTime(0ms);
        ASSERT_EQ(sim.start(), 0);
        manager = new ManagerServer();
        ManagerServerTestAccess::setThermalPeriod(*manager, 20ms);
        ASSERT_EQ(manager->initialize(), 0);
    }
    void TearDown() override {
        manager.clear();
        property_set(platform::kTraceTagsProperty, "");
        platform::TraceUpdateTags();
    }
    ManagerResult call(hardware::Return<ManagerResult> r) {
        return r.withDefault(ManagerResult::UNKNOWN_ERROR);
    }
    Timeline recorded() {
        platform::TraceFlush();
        std::ifstream trace(root.resolve("/sys/kernel/tracing/trace"));
        EXPECT_TRUE(trace.good());
        return trace2timeline::BuildTimeline(trace2timeline::ReadTrace(trace));
    }

    testing_support::TempDeviceRoot root;
    nimbo_sim::Simulator sim;
    sp<ManagerServer> manager;
};

TEST_F(ManagerTraceTest, StartVotesSuspendResumeThermalAndFatalRestartOnTheTimeline) {
    sp<RecordingCallback> five = StartRecordedService(*manager, 5);
    sp<RecordingCallback> six = StartRecordedService(*manager, 6);
    ASSERT_TRUE(five->waitForEvents(1));
    ASSERT_TRUE(six->waitForEvents(1));
    EXPECT_EQ(call(manager->suspend(5)), ManagerResult::OK);
    EXPECT_EQ(call(manager->suspend(6)), ManagerResult::OK);
    ASSERT_EQ(manager->getNimboState(), ManagerServer::SUSPEND);
    EXPECT_EQ(call(manager->resume(5)), ManagerResult::OK);
    // The first check after the resume puts the clock to Functional; a warm zone lowers it.
    ASSERT_TRUE(WaitFor([&] { return sim.chip().clockMode() == 4; }));
    sim.thermal().setZone("kpx_cpu", 68000);
    ASSERT_TRUE(WaitFor([&] { return sim.chip().clockMode() == 3; }));
    ASSERT_TRUE(WaitFor([&] { return sim.errorEventReads() > 0; }));
    sim.raiseErrorEvent('1');
    ASSERT_TRUE(WaitFor([&] { return manager->fatalRestarts() == 1; }));
    ASSERT_TRUE(five->waitForEvents(2));

    const Timeline timeline = recorded();
    for (const trace2timeline::Problem& problem : timeline.problems.listed()) {
        EXPECT_EQ(problem.severity, trace2timeline::Problem::kWarning)
                << "line " << problem.line << ": " << problem.message;
    }

    std::ostringstream out;
    trace2timeline::WriteChromeTraceJson(timeline, "trace", out);
    const nlohmann::json json = nlohmann::json::parse(out.str());
    const std::string me = std::to_string(getpid());
    std::map<std::string, std::vector<int64_t>> counters;
    std::vector<std::string> instants;
    std::map<std::string, int> asyncPhases;
    std::set<std::string> sections;
    for (const auto& event : json["traceEvents"]) {
        const std::string phase = event["ph"];
        const std::string name = event["name"];
        if (phase == "C") counters[name].push_back(event["args"]["value"]);
        if (phase == "i") instants.push_back(name);
        if (phase == "X") sections.insert(name);
        if (phase == "b" || phase == "e") {
            ++asyncPhases[name + " " + phase];
            EXPECT_EQ(event["id"], name == "service 5" ? 5 : 6) << name;
        }
    }
    // Each service a slice from its start to the restart that ended it.
    EXPECT_EQ(asyncPhases, (std::map<std::string, int>{{"service 5 b", 1},
                                                       {"service 5 e", 1},
                                                       {"service 6 b", 1},
                                                       {"service 6 e", 1}}));
    // Off at construction; on and parked; resumed for the starts; suspended by the votes;
    // resumed; off and on again by the restart, and parked.
    EXPECT_EQ(counters["chip state"], (std::vector<int64_t>{0, 3, 1, 3, 1, 3, 0, 3, 1}));
    const std::vector<int64_t>& clock = counters["clock mode"];
    EXPECT_NE(std::find(clock.begin(), clock.end(), 3), clock.end());
    const std::vector<int64_t>& condition = counters["thermal condition"];
    EXPECT_NE(std::find(condition.begin(), condition.end(), 1), condition.end());
    const std::vector<int64_t>& cpu = counters["thermal zone kpx_cpu"];
    EXPECT_NE(std::find(cpu.begin(), cpu.end(), 68000), cpu.end());
    // The restart's end marks its fault record, with the record's summary.
    ASSERT_EQ(instants.size(), 5u);
    const std::string record = instants.back();
    instants.pop_back();
    EXPECT_EQ(instants, (std::vector<std::string>{
                                "suspend vote: service 5, pid " + me,
                                "suspend vote: service 6, pid " + me,
                                "resume vote: service 5, pid " + me,
                                "fatal: error event reported by kernel",
                        }));
    EXPECT_EQ(record.rfind("fault 1: ", 0), 0u) << record;
    EXPECT_NE(record.find("error-event (1): error event reported by kernel; services: 5,6; "
                          "restart succeeded in "),
              std::string::npos)
            << record;
    for (const char* section :
         {"startService", "switchToState", "doPowerSuspend", "doPowerResume", "setClockMode",
          "notifyAllServicesFatal", "doPowerOff", "doPowerOn"}) {
        EXPECT_EQ(sections.count(section), 1u) << section;
    }

    // The page's lanes, and the threads of the manager by their roles.
    const std::string page = trace2timeline::RenderTimelinePage(timeline, {});
    for (const char* lane : {"\"chip state\"", "\"service 5\"", "\"service 6\"", "\"clock mode\"",
                             "\"thermal condition\"", "\"thermal zones (°C)\"", "\"kpx_cpu\"",
                             "\"instants\"", "\"status handler\"", "\"thermal monitor\"",
                             "\"reboot\"", "\"fatal: error event reported by kernel\""}) {
        EXPECT_NE(page.find(lane), std::string::npos) << lane;
    }
}

}  // namespace
}  // namespace NimboManager
}  // namespace android
