// Registry reads and (verified) writes against the simulated registry sensor, and the static
// helpers on groups.
#include "ssc/RegistryUtil.h"

#include <errno.h>
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>

#include "sensorcore_sim/RegistrySensor.h"
#include "tests/SimTestFixture.h"

namespace ssc {
namespace {

using Item = RegistryUtil::Item;
using Fault = sensorcore_sim::RegistrySensor::Fault;

Item* Add(sns_registry_data* data, const std::string& name) {
    Item* item = data->add_items();
    item->set_name(name + std::string(1, '\0'));
    return item;
}

// A group with every kind of value and a sub-group.
sns_registry_data SampleGroup() {
    sns_registry_data data;
    RegistryUtil::GetIncrementedDataItem("name", &data)->set_str("bmi");
    RegistryUtil::GetIncrementedDataItem("scale", &data)->set_flt(0.5f);
    RegistryUtil::GetIncrementedDataItem("offset", &data)->set_sint(-3);
    sns_registry_data* sub =
            RegistryUtil::GetIncrementedDataItem("bias", &data)->mutable_subgroup();
    RegistryUtil::CreateRegistryVector({1, 2, 3}, sub);
    return data;
}

class SscRegistryUtilTest : public SimTest {};

TEST_F(SscRegistryUtilTest, ConfirmedWriteThenRead) {
    RegistryUtil registry(mConnection.get());
    const sns_registry_data data = SampleGroup();
    ASSERT_EQ(registry.Write("accel.cal", data), 0);
    // Confirmed: nothing read back (the one 512 is the registry lookup).
    EXPECT_EQ(mSim.requestCount(513), 1u);
    EXPECT_EQ(mSim.requestCount(512), 1u);
    EXPECT_TRUE(std::filesystem::exists(
            mRoot.resolve(std::string(RegistryUtil::RegistryPath()) + "accel.cal")));
    EXPECT_EQ(mLog.count("[DEBUG] Writing registry group 'accel.cal'"), 1u);

    sns_registry_data read;
    ASSERT_EQ(registry.Read("accel.cal", &read), 0);
    EXPECT_TRUE(RegistryUtil::CompareData(read, data));
    EXPECT_EQ(mLog.count("[DEBUG] Got registry read event for 'accel.cal'"), 1u);
    // The registry sensor was looked up once for the object.
    EXPECT_EQ(mSim.requestCount(512), 2u);
    EXPECT_EQ(registry.Read("never.written", &read), 0);
    EXPECT_EQ(read.items_size(), 0);
}

TEST_F(SscRegistryUtilTest, ReadSkipsAnotherGroupsEvent) {
    RegistryUtil registry(mConnection.get());
    ASSERT_EQ(registry.Write("a", SampleGroup()), 0);
    mSim.registry().setFault(Fault::kOtherGroupFirst);
    sns_registry_data read;
    ASSERT_EQ(registry.Read("a", &read), 0);
    EXPECT_TRUE(RegistryUtil::CompareData(read, SampleGroup()));
    EXPECT_EQ(mLog.count("[DEBUG] Got registry read event for 'a.other'"), 1u);
    EXPECT_EQ(mLog.count("[DEBUG] Got registry read event for 'a'"), 1u);
}

TEST_F(SscRegistryUtilTest, UnconfirmedWriteThatReadsBackEqualSucceeds) {
    mSim.registry().setFault(Fault::kWriteUnconfirmed);
    RegistryUtil registry(mConnection.get());
    EXPECT_EQ(registry.Write("g", SampleGroup()), 0);
    EXPECT_EQ(mSim.requestCount(513), 1u);
}

TEST_F(SscRegistryUtilTest, NaNNeverVerifiesAfterThreeWrites) {
    mSim.registry().setFault(Fault::kWriteUnconfirmed);
    RegistryUtil registry(mConnection.get());
    sns_registry_data data;
    RegistryUtil::CreateRegistryVector({NAN}, &data);
    EXPECT_EQ(registry.Write("g", data), kRegistryWriteFailed);
    EXPECT_EQ(mSim.requestCount(513), 3u);
    EXPECT_EQ(mLog.count("[ERROR] Failed to verify registry write after 3 attempts"), 1u);
    // It was stored all the same.
    ASSERT_TRUE(mSim.registry().group("g").has_value());
    EXPECT_TRUE(std::isnan(mSim.registry().group("g")->items(0).flt()));
}

TEST_F(SscRegistryUtilTest, FailedAndMalformedAnswers) {
    RegistryUtil registry(mConnection.get());
    mSim.registry().setFault(Fault::kWriteFailed);
    EXPECT_EQ(registry.Write("g", SampleGroup()), kRegistryWriteFailed);
    EXPECT_EQ(mSim.requestCount(513), 1u);  // a definite failure is not retried
    EXPECT_EQ(mLog.count("[ERROR] Failed to write registry"), 1u);
    EXPECT_FALSE(mSim.registry().group("g").has_value());

    // Any status but 0 is a failure, also one the message package does not name.
    for (int32_t status : {7, -1}) {
        SCOPED_TRACE(status);
        mSim.registry().setFailedWriteStatus(status);
        EXPECT_EQ(registry.TryWrite("g", SampleGroup()), kRegistryWriteFailed);
    }
    EXPECT_EQ(mLog.count("[ERROR] Failed to write registry"), 3u);
    EXPECT_EQ(mLog.text().find("malformed"), std::string::npos);

    mSim.registry().setFault(Fault::kMalformedEvent);
    EXPECT_EQ(registry.Read("g"), kMalformedEvent);
    EXPECT_EQ(mLog.count("[ERROR] Received malformed registry read event"), 1u);
    EXPECT_EQ(registry.TryWrite("g", SampleGroup()), kMalformedEvent);
    EXPECT_EQ(mLog.count("[ERROR] Received malformed registry write event"), 1u);
}

TEST_F(SscRegistryUtilTest, AGroupNameCannotLeaveTheRegistryDirectory) {
    RegistryUtil registry(mConnection.get());
    for (const char* name : {"../escape", "/tmp/escape", "..", ".hidden", ""}) {
        SCOPED_TRACE(name);
        EXPECT_EQ(registry.TryWrite(name, SampleGroup()), kRegistryWriteFailed);
    }
    EXPECT_FALSE(
            std::filesystem::exists(mRoot.resolve("/mnt/vendor/persist/sensors/registry/escape")));
    EXPECT_FALSE(std::filesystem::exists(mRoot.resolve("/tmp/escape")));
}

TEST(SscRegistryData, CompareData) {
    const sns_registry_data base = SampleGroup();
    EXPECT_TRUE(RegistryUtil::CompareData(base, base));
    EXPECT_TRUE(RegistryUtil::CompareData(sns_registry_data(), sns_registry_data()));

    struct Case {
        const char* what;
        std::function<void(sns_registry_data*)> change;
    };
    const Case cases[] = {
            {"name without its zero byte", [](auto* d) { d->mutable_items(0)->set_name("name"); }},
            {"string", [](auto* d) { d->mutable_items(0)->set_str("bmj"); }},
            {"kind", [](auto* d) { d->mutable_items(1)->set_sint(0); }},
            {"float", [](auto* d) { d->mutable_items(1)->set_flt(0.25f); }},
            {"integer", [](auto* d) { d->mutable_items(2)->set_sint(3); }},
            {"version", [](auto* d) { d->mutable_items(2)->set_version(2); }},
            {"version on one side", [](auto* d) { d->mutable_items(2)->clear_version(); }},
            {"sub-group",
             [](auto* d) {
                 d->mutable_items(3)->mutable_subgroup()->mutable_items(2)->set_flt(4);
             }},
            {"one item more", [](auto* d) { Add(d, "extra"); }},
            {"order", [](auto* d) { d->mutable_items()->SwapElements(0, 1); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        sns_registry_data changed = base;
        c.change(&changed);
        EXPECT_FALSE(RegistryUtil::CompareData(base, changed));
        EXPECT_FALSE(RegistryUtil::CompareData(changed, base));
    }
    sns_registry_data nan;
    RegistryUtil::CreateRegistryVector({NAN}, &nan);
    EXPECT_FALSE(RegistryUtil::CompareData(nan, nan));
}

class SscRegistryHelpers : public ::testing::Test {
  protected:
    void SetUp() override { ASSERT_TRUE(mLog.open()); }
    TestLog mLog;
};

TEST_F(SscRegistryHelpers, FindAndVersionItems) {
    sns_registry_data data;
    Add(&data, "a")->set_version(7);
    Add(&data, "b");
    EXPECT_EQ(RegistryUtil::FindDataItem("b", &data), data.mutable_items(1));
    EXPECT_EQ(RegistryUtil::FindDataItem("c", &data), nullptr);

    EXPECT_EQ(RegistryUtil::GetIncrementedDataItem("a", &data)->version(), 8u);
    EXPECT_EQ(RegistryUtil::GetIncrementedDataItem("b", &data)->version(), 1u);
    Item* added = RegistryUtil::GetIncrementedDataItem("c", &data);
    ASSERT_EQ(data.items_size(), 3);
    EXPECT_EQ(added, data.mutable_items(2));
    EXPECT_EQ(added->name(), std::string("c\0", 2));
    EXPECT_EQ(added->version(), 1u);
    EXPECT_EQ(added->value_case(), Item::VALUE_NOT_SET);

    EXPECT_EQ(RegistryUtil::FindDataItem("a", nullptr), nullptr);
    EXPECT_EQ(RegistryUtil::GetIncrementedDataItem("a", nullptr), nullptr);
    RegistryUtil::CreateRegistryVector({1}, nullptr);
    RegistryUtil::CreateRegistryMatrix({1}, nullptr);
    EXPECT_EQ(mLog.count("[ERROR] Cannot find \"a\" in null registry data"), 1u);
    EXPECT_EQ(mLog.count("[ERROR] Cannot get \"a\" from null registry data"), 1u);
    EXPECT_EQ(mLog.count("[ERROR] Cannot create vector in null registry data"), 1u);
    EXPECT_EQ(mLog.count("[ERROR] Cannot create matrix in null registry data"), 1u);
    EXPECT_STREQ(RegistryUtil::RegistryPath(), "/mnt/vendor/persist/sensors/registry/registry/");
}

TEST_F(SscRegistryHelpers, Vectors) {
    sns_registry_data data;
    RegistryUtil::CreateRegistryVector({1, 2, 3, 4, 5}, &data);
    ASSERT_EQ(data.items_size(), 3);
    const char* names[] = {"x", "y", "z"};
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(data.items(i).name(), std::string(names[i]) + std::string(1, '\0'));
        EXPECT_EQ(data.items(i).version(), 1u);
    }
    EXPECT_EQ(RegistryUtil::GetRegistryVector(data), (std::vector<float>{1, 2, 3}));

    // Items are reused by position, whatever their names; other kinds are skipped on reading.
    sns_registry_data named;
    Add(&named, "first")->set_version(4);
    Add(&named, "label")->set_str("text");
    RegistryUtil::CreateRegistryVector({9}, &named);
    EXPECT_EQ(named.items(0).flt(), 9.0f);
    EXPECT_EQ(named.items(0).version(), 5u);
    EXPECT_EQ(named.items_size(), 2);
    EXPECT_EQ(RegistryUtil::GetRegistryVector(named), (std::vector<float>{9}));
}

TEST_F(SscRegistryHelpers, Matrices) {
    sns_registry_data data;
    for (int i = 0; i < 9; ++i) Add(&data, "m" + std::to_string(i))->set_flt(0);
    RegistryUtil::CreateRegistryMatrix({1, 2, 3}, &data);
    for (int i = 0; i < 9; ++i) {
        const bool diagonal = i % 4 == 0;
        EXPECT_EQ(data.items(i).has_version(), diagonal) << i;
        EXPECT_EQ(data.items(i).flt(), diagonal ? static_cast<float>(i / 4 + 1) : 0.0f) << i;
    }
    EXPECT_EQ(RegistryUtil::GetRegistryMatrix(data, true), (std::vector<float>{1, 2, 3}));

    RegistryUtil::CreateRegistryMatrix({1, 2, 3, 4, 5, 6, 7, 8, 9, 10}, &data);
    EXPECT_EQ(RegistryUtil::GetRegistryMatrix(data, false),
              (std::vector<float>{1, 2, 3, 4, 5, 6, 7, 8, 9}));
    EXPECT_EQ(data.items(0).version(), 2u);
    EXPECT_EQ(data.items(1).version(), 1u);

    // Five values on a matrix set the diagonal from the first three only.
    RegistryUtil::CreateRegistryMatrix({7, 7, 7, 7, 7}, &data);
    EXPECT_EQ(RegistryUtil::GetRegistryMatrix(data, false),
              (std::vector<float>{7, 2, 3, 4, 7, 6, 7, 8, 7}));

    // A group that is no matrix is left alone.
    sns_registry_data small;
    RegistryUtil::CreateRegistryVector({1, 2, 3}, &small);
    const sns_registry_data before = small;
    RegistryUtil::CreateRegistryMatrix({5, 5, 5}, &small);
    EXPECT_TRUE(RegistryUtil::CompareData(small, before));
}

TEST_F(SscRegistryHelpers, Dump) {
    sns_registry_data one;
    Add(&one, "a")->set_str("b");
    RegistryUtil::DumpData(one);
    std::string text = mLog.text();
    EXPECT_EQ(text.substr(text.find('\n') + 1), "{\n  \"a\" \"b\"\n}\n");

    sns_registry_data data;
    Item* group = Add(&data, "g");
    group->set_version(2);
    Add(group->mutable_subgroup(), "f")->set_flt(1.5f);
    Add(&data, "i")->set_sint(-3);
    Add(&data, "n");
    const size_t before = mLog.text().size();
    RegistryUtil::DumpData(data);
    EXPECT_EQ(mLog.text().substr(before),
              "{\n"
              "  \"g\" (2) {\n"
              "    \"f\" 1.500000\n"
              "  }\n"
              "  \"i\" -3\n"
              "  \"n\" NULL\n"
              "}\n");
}

}  // namespace
}  // namespace ssc
