// The registry sensor's group files and control command.
#include "sensorcore_sim/RegistrySensor.h"

#include <gtest/gtest.h>

#include "platform/DevicePath.h"
#include "testing/TempDeviceRoot.h"

namespace sensorcore_sim {
namespace {

TEST(RegistrySensorTest, GroupNamesStayInTheRegistryDirectory) {
    testing_support::TempDeviceRoot root;
    const std::string directory = root.resolve(kRegistryDir);
    EXPECT_EQ(RegistrySensor::GroupFile("accel.cal"), directory + "accel.cal");
    EXPECT_EQ(RegistrySensor::GroupFile(std::string("accel.cal\0", 10)), directory + "accel.cal");
    for (const std::string& bad :
         {std::string(""), std::string("\0", 1), std::string(".."), std::string("."),
          std::string("../x"), std::string("a/b"), std::string("/etc/passwd"),
          std::string(".hidden"), std::string("a\0b", 3), std::string(201, 'a')}) {
        EXPECT_FALSE(RegistrySensor::GroupFile(bad).has_value()) << bad;
    }
    EXPECT_TRUE(RegistrySensor::GroupFile(std::string(200, 'a')).has_value());
}

TEST(RegistrySensorTest, FaultsThroughTheControlCommand) {
    testing_support::TempDeviceRoot root;
    Simulator simulator;
    std::string reply;
    EXPECT_TRUE(simulator.control({"registry-fault", "failed"}, &reply)) << reply;
    EXPECT_EQ(simulator.registry().fault(), RegistrySensor::Fault::kWriteFailed);
    EXPECT_TRUE(simulator.control({"registry-fault", "other-group-first"}, &reply));
    EXPECT_EQ(simulator.registry().fault(), RegistrySensor::Fault::kOtherGroupFirst);
    EXPECT_FALSE(simulator.control({"registry-fault", "sometimes"}, &reply));
    EXPECT_FALSE(simulator.control({"registry-fault"}, &reply));
    EXPECT_EQ(simulator.registry().fault(), RegistrySensor::Fault::kOtherGroupFirst);
    EXPECT_TRUE(simulator.control({"registry-fault", "none"}, &reply));
    EXPECT_EQ(simulator.registry().fault(), RegistrySensor::Fault::kNone);
}

}  // namespace
}  // namespace sensorcore_sim
