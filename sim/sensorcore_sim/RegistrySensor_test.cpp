// The registry sensor's group files and control command.
#include "sensorcore_sim/RegistrySensor.h"

#include <google/protobuf/text_format.h>
#include <gtest/gtest.h>

#include <string>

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

// A group of |levels| sub-groups, one in the other, around one integer item.
sns_registry_data Nested(int levels) {
    sns_registry_data top;
    sns_registry_data* data = &top;
    for (int i = 0; i < levels; ++i) {
        sns_registry_data::item* item = data->add_items();
        item->set_name("level" + std::to_string(i));
        data = item->mutable_subgroup();
    }
    sns_registry_data::item* leaf = data->add_items();
    leaf->set_name("leaf");
    leaf->set_sint(7);
    return top;
}

// A group file may hold a group nested deeper than any write carries (a client's request parser
// stops at 100 levels): it reads as unreadable, not as a group whose read event no client parses.
TEST(RegistrySensorTest, GroupNestedDeeperThanAReadEventCarriesIsUnreadable) {
    testing_support::TempDeviceRoot root;
    Simulator simulator;
    for (int levels : {49, 50, 300}) {
        SCOPED_TRACE(levels);
        std::string text;
        ASSERT_TRUE(google::protobuf::TextFormat::PrintToString(Nested(levels), &text));
        root.writeFile(std::string(kRegistryDir) + "deep", text);
        std::optional<sns_registry_data> group = simulator.registry().group("deep");
        if (levels > 49) {
            EXPECT_FALSE(group.has_value());
            continue;
        }
        ASSERT_TRUE(group.has_value());
        sns_registry_read_event event;
        event.set_name("deep");
        *event.mutable_data() = *group;
        sns_registry_read_event delivered;
        EXPECT_TRUE(delivered.ParseFromString(event.SerializeAsString()));
        EXPECT_EQ(delivered.data().SerializeAsString(), Nested(levels).SerializeAsString());
    }
}

}  // namespace
}  // namespace sensorcore_sim
