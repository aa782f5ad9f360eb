// The simulator's thermal class: the files it lays out, values rewritten in place, the model,
// and the "thermal" control commands.

#include "nimbo_sim/ThermalModel.h"

#include <android-base/file.h>
#include <android-base/unique_fd.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <testing/TempDeviceRoot.h>
#include <unistd.h>

#include "nimbo_sim/Simulator.h"

namespace nimbo_sim {

using namespace std::chrono_literals;
namespace {

std::string ReadFromStart(int fd) {
    char buffer[64] = {};
    ssize_t n = pread(fd, buffer, sizeof(buffer) - 1, 0);
    return n > 0 ? std::string(buffer, n) : std::string();
}

class ThermalModelTest : public ::testing::Test {
  protected:
    std::string read(const std::string& devicePath) {
        std::string text;
        android::base::ReadFileToString(root.resolve(devicePath), &text);
        return text;
    }

    testing_support::TempDeviceRoot root;
    ThermalModel::Load load;
    ThermalModel model{[this] { return load; }};
};

TEST_F(ThermalModelTest, LaysOutTheThermalClassAndRewritesReadingsInPlace) {
    ASSERT_EQ(model.start(), 0);
    const char* zoneTypes[] = {"battery",  "s2mpb04_tz", "kpx_cpu",   "kpx_ipu1",
                               "kpx_ipu2", "kpx_lpddr",  "skin-therm"};
    for (int i = 0; i < 7; ++i) {
        const std::string dir = "/sys/class/thermal/thermal_zone" + std::to_string(i);
        EXPECT_EQ(read(dir + "/type"), std::string(zoneTypes[i]) + "\n");
        EXPECT_FALSE(read(dir + "/temp").empty());
    }
    EXPECT_EQ(read("/sys/class/thermal/thermal_zone2/temp"), "30000\n");
    EXPECT_EQ(read("/sys/class/thermal/cooling_device0/type"), "thermal-cpufreq-0\n");
    EXPECT_EQ(read("/sys/class/thermal/cooling_device1/type"), "kpx\n");
    EXPECT_EQ(read("/sys/class/thermal/cooling_device1/max_state"), "5\n");
    EXPECT_EQ(read("/sys/class/thermal/cooling_device1/cur_state"), "0\n");

    // A reader holding the files open sees every new value from offset 0.
    android::base::unique_fd temp(
            open(root.resolve("/sys/class/thermal/thermal_zone2/temp").c_str(), O_RDONLY));
    android::base::unique_fd state(
            open(root.resolve("/sys/class/thermal/cooling_device1/cur_state").c_str(), O_RDONLY));
    ASSERT_TRUE(model.setZone("kpx_cpu", 90000));
    EXPECT_EQ(ReadFromStart(temp), "90000\n");
    ASSERT_TRUE(model.setZone("thermal_zone2", 5));
    EXPECT_EQ(ReadFromStart(temp), "5\n");
    model.setCoolingState(4);
    EXPECT_EQ(ReadFromStart(state), "4\n");
    EXPECT_FALSE(model.setZone("kpx_gpu", 1));
    model.stop();
}

TEST_F(ThermalModelTest, ChipWarmsWithClockAndServicesAndCoolsWhenNotActive) {
    model.setTickPeriod(0ms);
    ASSERT_EQ(model.start(), 0);
    auto settle = [&](ThermalModel::Load next) {
        load = next;
        for (int i = 0; i < 60; ++i) model.tick();
        return *model.zoneTemp("kpx_cpu");
    };
    ASSERT_TRUE(model.setZone("kpx_ipu1", 70000));
    const int busy = settle({true, 4, 3});
    const int slower = settle({true, 2, 3});
    const int idle = settle({true, 2, 0});
    const int suspended = settle({false, 0, 0});
    EXPECT_GT(busy, slower);
    EXPECT_GT(slower, idle);
    EXPECT_GT(idle, ThermalModel::kAmbient);
    EXPECT_EQ(suspended, ThermalModel::kAmbient);
    // The model alone stays below the first threshold; a zone set by hand stays set.
    EXPECT_LT(settle({true, 4, 10}), 65000);
    EXPECT_LT(*model.zoneTemp("s2mpb04_tz"), 60000);
    EXPECT_EQ(*model.zoneTemp("kpx_ipu1"), 70000);
    EXPECT_EQ(*model.zoneTemp("battery"), 31000);
    EXPECT_EQ(read("/sys/class/thermal/thermal_zone2/temp"),
              std::to_string(*model.zoneTemp("kpx_cpu")) + "\n");
    // Given back to the model, it cools.
    ASSERT_TRUE(model.setZone("kpx_ipu1", std::nullopt));
    settle({false, 0, 0});
    EXPECT_EQ(*model.zoneTemp("kpx_ipu1"), ThermalModel::kAmbient);
    model.stop();
}

TEST_F(ThermalModelTest, ControlCommands) {
    Simulator sim;
    ASSERT_EQ(sim.start(), 0);
    std::string reply;
    struct Case {
        std::vector<std::string> words;
        bool ok;
        const char* reply;
    };
    const Case cases[] = {
            {{"thermal", "set", "kpx_cpu", "90000"}, true, "zone kpx_cpu at 90000\n"},
            {{"thermal", "cooling", "4"}, true, "kpx cur_state 4\n"},
            {{"thermal", "set", "kpx_gpu", "1"}, false, "thermal set: no zone kpx_gpu\n"},
            {{"thermal", "set", "kpx_cpu", "hot"},
             false,
             "thermal set: expected millidegrees (-100000 to 300000) or model\n"},
            {{"thermal", "cooling", "100"}, false, "thermal cooling: expected 0 to 99\n"},
            {{"thermal", "frobnicate"},
             false,
             "thermal: expected no argument, set ZONE MILLIDEG|model or cooling STATE\n"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(sim.control(c.words, &reply), c.ok) << c.words[1];
        EXPECT_EQ(reply, c.reply);
    }
    EXPECT_EQ(read("/sys/class/thermal/thermal_zone2/temp"), "90000\n");
    EXPECT_EQ(read("/sys/class/thermal/cooling_device1/cur_state"), "4\n");
    ASSERT_TRUE(sim.control({"thermal"}, &reply));
    EXPECT_NE(reply.find("thermal_zone2 kpx_cpu 90000 set\n"), std::string::npos) << reply;
    EXPECT_NE(reply.find("cooling_device1 kpx cur_state 4 max_state 5\n"), std::string::npos);
    ASSERT_TRUE(sim.control({"thermal", "set", "thermal_zone2", "model"}, &reply));
    EXPECT_EQ(reply, "zone thermal_zone2 follows the model\n");
    ASSERT_TRUE(sim.control({"help"}, &reply));
    EXPECT_NE(reply.find("thermal set ZONE MILLIDEG|model"), std::string::npos);
}

}  // namespace
}  // namespace nimbo_sim
