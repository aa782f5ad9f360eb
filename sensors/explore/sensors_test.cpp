// The sensors program against an in-process simulated sensor core.
#include <gtest/gtest.h>
#include <stdio.h>
#include <sys/wait.h>

#include <string>

#include "sensorcore_sim/RegistrySensor.h"
#include "sensorcore_sim/Simulator.h"
#include "ssc/SensorUid.h"
#include "testing/TempDeviceRoot.h"

namespace {

struct Outcome {
    int status;
    std::string out;
};

// Runs the program with |args| (a shell word list) and collects its standard output.
Outcome Sensors(const std::string& args) {
    std::string command = std::string(BIN_DIR) + "/sensors " + args + " 2>/dev/null";
    FILE* pipe = popen(command.c_str(), "r");
    Outcome run{-1, ""};
    if (pipe == nullptr) return run;
    char buffer[4096];
    for (size_t n; (n = fread(buffer, 1, sizeof(buffer), pipe)) > 0;) run.out.append(buffer, n);
    int status = pclose(pipe);
    run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return run;
}

class SensorsProgramTest : public ::testing::Test {
  protected:
    void SetUp() override { ASSERT_EQ(mSim.start(), 0); }
    testing_support::TempDeviceRoot mRoot;
    sensorcore_sim::Simulator mSim;
};

TEST_F(SensorsProgramTest, ListsSensorsWithTypesSuidsAndNames) {
    Outcome run = Sensors("list ambient_light registry");
    EXPECT_EQ(run.status, 0);
    int listed = 0;
    for (const sensorcore_sim::Sensor& sensor : mSim.sensors()) {
        if (sensor.dataType != "ambient_light" && sensor.dataType != "registry") continue;
        const std::string suid = ssc::SensorUid(sensor.suid.low, sensor.suid.high).str();
        EXPECT_NE(run.out.find(suid + "  " + sensor.name + "\n"), std::string::npos) << run.out;
        ++listed;
    }
    EXPECT_EQ(listed, 3);
}

TEST_F(SensorsProgramTest, WritesAndReadsARegistryGroup) {
    Outcome write = Sensors("registry write demo.cal scale=0.5 offset=-3 label=hello");
    EXPECT_EQ(write.status, 0);
    ASSERT_TRUE(mSim.registry().group("demo.cal").has_value());
    EXPECT_EQ(mSim.registry().group("demo.cal")->items_size(), 3);
    // A second write keeps the other items and raises the version of the one set.
    EXPECT_EQ(Sensors("registry write demo.cal offset=4").status, 0);
    Outcome read = Sensors("registry read demo.cal");
    EXPECT_EQ(read.status, 0);
    EXPECT_EQ(read.out,
              "{\n"
              "  \"scale\" (1) 0.500000\n"
              "  \"offset\" (2) 4\n"
              "  \"label\" (1) \"hello\"\n"
              "}\n");

    mSim.registry().setFault(sensorcore_sim::RegistrySensor::Fault::kWriteFailed);
    EXPECT_EQ(Sensors("registry write demo.cal offset=5").status, 1);
}

TEST_F(SensorsProgramTest, CommandLine) {
    Outcome help = Sensors("--help");
    EXPECT_EQ(help.status, 0);
    EXPECT_EQ(help.out.rfind("usage: sensors", 0), 0u);
    for (const char* bad :
         {"", "frobnicate", "registry read", "registry write g", "registry write g x"}) {
        EXPECT_EQ(Sensors(bad).status, 2) << bad;
    }
    mSim.stop();
    EXPECT_EQ(Sensors("list accel").status, 1);
}

}  // namespace
