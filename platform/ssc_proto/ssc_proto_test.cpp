// The value kinds of attributes and registry items are read by number; these tests pin the
// numbers to the fields, and the lookup sensor's SUID to the defaults of its message.
#include <gtest/gtest.h>

#include "sns_client.pb.h"
#include "sns_registry.pb.h"
#include "sns_std.pb.h"
#include "sns_suid.pb.h"

TEST(SscProtoTest, AttributeValueKindsAreTheFieldNumbers) {
    sns_std_attr_value value;
    value.add_values()->mutable_subtype();
    value.add_values()->set_str("x");
    value.add_values()->set_flt(1.5f);
    value.add_values()->set_sint(-7);
    value.add_values()->set_boolean(true);
    sns_std_attr_value parsed;
    ASSERT_TRUE(parsed.ParseFromString(value.SerializeAsString()));
    ASSERT_EQ(parsed.values_size(), 5);
    for (int i = 0; i < 5; ++i) EXPECT_EQ(parsed.values(i).value_case(), i + 1) << "item " << i;
    EXPECT_EQ(parsed.values(3).sint(), -7);
}

TEST(SscProtoTest, RegistryItemKindsAreTheFieldNumbers) {
    sns_registry_data data;
    data.add_items()->mutable_subgroup();
    data.add_items()->set_str("b");
    data.add_items()->set_flt(2.0f);
    data.add_items()->set_sint(3);
    auto* empty = data.add_items();
    empty->set_name(std::string("n\0", 2));
    sns_registry_data parsed;
    // Every item needs a name to parse; the last one has one with its trailing zero byte.
    for (int i = 0; i < 4; ++i) data.mutable_items(i)->set_name("i");
    ASSERT_TRUE(parsed.ParseFromString(data.SerializeAsString()));
    for (int i = 0; i < 4; ++i) EXPECT_EQ(parsed.items(i).value_case(), i + 10) << "item " << i;
    EXPECT_EQ(parsed.items(4).value_case(), sns_registry_data::item::VALUE_NOT_SET);
    EXPECT_EQ(parsed.items(4).name(), std::string("n\0", 2));
    EXPECT_FALSE(parsed.items(4).has_version());
}

TEST(SscProtoTest, LookupSensorSuidIsTheMessageDefaults) {
    sns_suid_sensor fresh;
    EXPECT_NE(fresh.suid_low(), 0u);
    EXPECT_NE(fresh.suid_high(), 0u);
    EXPECT_FALSE(fresh.has_suid_low());
}

TEST(SscProtoTest, EventWithoutItsSensorDoesNotParse) {
    sns_client_event_msg event;
    auto* e = event.add_events();
    e->set_msg_id(768);
    e->set_timestamp(1);
    std::string bytes = event.SerializePartialAsString();
    sns_client_event_msg parsed;
    EXPECT_FALSE(parsed.ParseFromString(bytes));
    event.mutable_suid()->set_suid_low(1);
    event.mutable_suid()->set_suid_high(2);
    EXPECT_TRUE(parsed.ParseFromString(event.SerializeAsString()));
    EXPECT_FALSE(parsed.ParseFromString("\xff\xff\xff"));
}
