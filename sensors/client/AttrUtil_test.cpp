// Attribute loading against the simulated sensor core, and every accessor's shapes.
#include "ssc/AttrUtil.h"

#include <errno.h>
#include <gtest/gtest.h>

#include <functional>
#include <future>
#include <sstream>

#include "tests/SimTestFixture.h"

namespace ssc {
namespace {

using Item = sns_std_attr_value::data;
using Setter = std::function<void(Item*)>;
// Calls an accessor with an output (or a null one) and shows what the output holds afterwards.
using Caller = std::function<int(const sns_std_attr_event&, bool withOutput, std::string* shown)>;

std::ostream& operator<<(std::ostream& out, const AttrUtil::Range& range) {
    return out << "(" << range.first << "," << range.second << ")";
}
template <typename T>
std::string Show(const T& value) {
    std::ostringstream out;
    out << value;
    return out.str();
}
template <typename T>
std::string Show(const std::vector<T>& values) {
    std::string shown = "[";
    for (const T& value : values) shown += (shown.size() > 1 ? " " : "") + Show(value);
    return shown + "]";
}

template <typename T>
Caller Call(int (*accessor)(const sns_std_attr_event&, T*), T initial) {
    return [accessor, initial](const sns_std_attr_event& event, bool withOutput,
                               std::string* shown) {
        T value = initial;
        int result = accessor(event, withOutput ? &value : nullptr);
        *shown = Show(value);
        return result;
    };
}

Setter Str(const std::string& text) {
    return [text](Item* item) { item->set_str(text); };
}
Setter Flt(float value) {
    return [value](Item* item) { item->set_flt(value); };
}
Setter Int(int64_t value) {
    return [value](Item* item) { item->set_sint(value); };
}
Setter Bool(bool value) {
    return [value](Item* item) { item->set_boolean(value); };
}
Setter Pair(float low, float high) {
    return [low, high](Item* item) {
        item->mutable_subtype()->add_values()->set_flt(low);
        item->mutable_subtype()->add_values()->set_flt(high);
    };
}

sns_std_attr_event EventWith(int id, const std::vector<Setter>& items) {
    sns_std_attr_event event;
    event.add_attributes()->set_attr_id(id + 1000);  // some other attribute first
    sns_std_attr* attribute = event.add_attributes();
    attribute->set_attr_id(id);
    attribute->mutable_value();
    for (const Setter& set : items) set(attribute->mutable_value()->add_values());
    return event;
}

class SscAttrAccessorTest : public ::testing::Test {
  protected:
    void SetUp() override { ASSERT_TRUE(mLog.open()); }
    TestLog mLog;
};

TEST_F(SscAttrAccessorTest, SingleValues) {
    struct Case {
        int id;
        const char* name;
        Setter good;
        Setter other;  // a second value of the right kind
        Setter wrong;  // a value of another kind
        Caller call;
        const char* untouched;
        const char* expected;
    };
    const Case cases[] = {
            {0, "NAME", Str("accel"), Str("x"), Int(3), Call(AttrUtil::GetName, std::string("-")),
             "-", "accel"},
            {1, "VENDOR", Str("sim"), Str("x"), Flt(1), Call(AttrUtil::GetVendor, std::string("-")),
             "-", "sim"},
            {2, "TYPE", Str("gyro"), Str("x"), Bool(true),
             Call(AttrUtil::GetDatatype, std::string("-")), "-", "gyro"},
            {3, "AVAILABLE", Bool(true), Bool(false), Int(1), Call(AttrUtil::GetAvailable, false),
             "0", "1"},
            {4, "VERSION", Int(7), Int(8), Str("7"), Call(AttrUtil::GetVersion, int64_t{-1}), "-1",
             "7"},
            {8, "FIFO_SIZE", Int(300), Int(400), Flt(300), Call(AttrUtil::GetFifoSize, int64_t{-1}),
             "-1", "300"},
            {10, "SLEEP_CURRENT", Int(5), Int(6), Bool(false),
             Call(AttrUtil::GetSleepCurrent, int64_t{-1}), "-1", "5"},
            {13, "DRI", Bool(true), Bool(false), Str("y"), Call(AttrUtil::GetDri, false), "0", "1"},
            {14, "STREAM_SYNC", Bool(true), Bool(false), Int(0),
             Call(AttrUtil::GetStreamSync, false), "0", "1"},
            {15, "EVENT_SIZE", Int(44), Int(1), Flt(1), Call(AttrUtil::GetEventSize, int64_t{-1}),
             "-1", "44"},
            {16, "STREAM_TYPE", Int(2), Int(1), Str("2"),
             Call(AttrUtil::GetStreamType, SNS_STD_SENSOR_STREAM_TYPE_STREAMING), "0", "2"},
            {17, "DYNAMIC", Bool(true), Bool(false), Int(1), Call(AttrUtil::GetDynamic, false), "0",
             "1"},
            // Truncated to 32 bits.
            {18, "HW_ID", Int(0x100000005ll), Int(1), Flt(5),
             Call(AttrUtil::GetSensorIndex, int32_t{-1}), "-1", "5"},
            {19, "RIGID_BODY", Int(1), Int(2), Bool(true),
             Call(AttrUtil::GetRigidBody, SNS_STD_SENSOR_RIGID_BODY_TYPE_DISPLAY), "0", "1"},
            {21, "PHYSICAL_SENSOR", Bool(true), Bool(false), Str("1"),
             Call(AttrUtil::GetPhysicalSensor, false), "0", "1"},
            {23, "SELECTED_RESOLUTION", Flt(0.5f), Flt(1), Int(1),
             Call(AttrUtil::GetSelectedResolution, -1.0f), "-1", "0.5"},
            // A range must hold two floats: one float is malformed.
            {24, "SELECTED_RANGE", Pair(-4, 4), Pair(-8, 8),
             [](Item* item) { item->mutable_subtype()->add_values()->set_flt(4); },
             Call(AttrUtil::GetSelectedRange, AttrUtil::Range(0, 0)), "(0,0)", "(-4,4)"},
            {26, "PASSIVE_REQUEST", Bool(true), Bool(false), Int(1),
             Call(AttrUtil::GetPassiveRequest, false), "0", "1"},
            {1024, "DISPLAY_NAME", Str("Accel"), Str("x"), Int(1),
             Call(AttrUtil::GetDisplayName, std::string("-")), "-", "Accel"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string shown;
        EXPECT_EQ(c.call(EventWith(c.id, {c.good}), true, &shown), 0);
        EXPECT_EQ(shown, c.expected);
        EXPECT_EQ(c.call(EventWith(c.id, {c.good}), false, &shown), 0);

        const std::string warning =
                std::string("[WARN] Found multiple values for ") + c.name + " attribute";
        EXPECT_EQ(c.call(EventWith(c.id, {c.good, c.other}), true, &shown), 0);
        EXPECT_EQ(shown, c.expected);
        EXPECT_EQ(mLog.count(warning), 1u);

        EXPECT_EQ(c.call(EventWith(c.id, {c.wrong, c.good}), true, &shown), kMalformedEvent);
        EXPECT_EQ(c.call(EventWith(c.id, {}), true, &shown), -EINVAL);
        EXPECT_EQ(c.call(EventWith(c.id + 1, {c.good}), true, &shown), -ENOENT);
        EXPECT_EQ(shown, c.untouched);
        EXPECT_EQ(c.call(sns_std_attr_event(), true, &shown), -ENOENT);
    }
}

TEST_F(SscAttrAccessorTest, Lists) {
    struct Case {
        int id;
        std::vector<Setter> good;
        Setter wrong;
        Caller call;
        const char* expected;
    };
    const std::vector<Setter> rates = {Flt(5), Flt(10), Flt(50)};
    const Case cases[] = {
            {5,
             {Str("std"), Str("accel")},
             Int(1),
             Call(AttrUtil::GetApi, std::vector<std::string>{"old"}),
             "[std accel]"},
            {6, rates, Int(1), Call(AttrUtil::GetRates, std::vector<float>{1}), "[5 10 50]"},
            {7,
             {Flt(0.25f)},
             Str("x"),
             Call(AttrUtil::GetResolutions, std::vector<float>{1}),
             "[0.25]"},
            {9,
             {Int(100), Int(200)},
             Flt(1),
             Call(AttrUtil::GetActiveCurrent, std::vector<int64_t>{1}),
             "[100 200]"},
            {11,
             {Pair(-2, 2), Pair(-16, 16)},
             [](Item* item) { item->mutable_subtype()->add_values()->set_flt(4); },
             Call(AttrUtil::GetRanges, std::vector<AttrUtil::Range>{{1, 1}}),
             "[(-2,2) (-16,16)]"},
            {12,
             {Str("NORMAL"), Str("LPM")},
             Bool(true),
             Call(AttrUtil::GetOpModes, std::vector<std::string>{"old"}),
             "[NORMAL LPM]"},
            {22,
             {Int(0), Int(2)},
             Str("0"),
             Call(AttrUtil::GetPhysicalSensorTests, std::vector<int64_t>{1}),
             "[0 2]"},
            {25,
             {Flt(200)},
             Int(200),
             Call(AttrUtil::GetAdditionalLowLatencyRates, std::vector<float>{1}),
             "[200]"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.id);
        std::string shown;
        EXPECT_EQ(c.call(EventWith(c.id, c.good), true, &shown), 0);
        EXPECT_EQ(shown, c.expected);
        EXPECT_EQ(c.call(EventWith(c.id, c.good), false, &shown), 0);

        // The items before the wrong one stay in the output.
        std::vector<Setter> spoiled = c.good;
        spoiled.push_back(c.wrong);
        EXPECT_EQ(c.call(EventWith(c.id, spoiled), true, &shown), kMalformedEvent);
        EXPECT_EQ(shown, c.expected);
        // A missing attribute empties the output.
        EXPECT_EQ(c.call(EventWith(c.id + 1, c.good), true, &shown), -ENOENT);
        EXPECT_EQ(shown, "[]");
    }
}

TEST_F(SscAttrAccessorTest, ListChecks) {
    std::vector<float> placement;
    std::vector<Setter> twelve(12, Flt(1));
    EXPECT_EQ(AttrUtil::GetPlacement(EventWith(20, twelve), &placement), 0);
    EXPECT_EQ(placement.size(), 12u);
    std::vector<Setter> eleven(11, Flt(1));
    EXPECT_EQ(AttrUtil::GetPlacement(EventWith(20, eleven), &placement), -EINVAL);
    EXPECT_EQ(AttrUtil::GetPlacement(EventWith(20, eleven), nullptr), 0);
    EXPECT_EQ(AttrUtil::GetPlacement(EventWith(20, twelve), nullptr), 0);

    std::vector<std::string> apis;
    EXPECT_EQ(AttrUtil::GetApi(EventWith(5, {}), &apis), -EINVAL);
    EXPECT_EQ(AttrUtil::GetApi(EventWith(5, {}), nullptr), 0);
    // Other lists may be empty.
    std::vector<float> rates{1};
    EXPECT_EQ(AttrUtil::GetRates(EventWith(6, {}), &rates), 0);
    EXPECT_TRUE(rates.empty());
}

TEST_F(SscAttrAccessorTest, RawAttribute) {
    sns_std_attr_event event = EventWith(6, {Flt(5), Flt(10)});
    sns_std_attr_value value;
    ASSERT_EQ(AttrUtil::GetAttribute(event, SNS_STD_SENSOR_ATTRID_RATES, &value), 0);
    EXPECT_EQ(value.SerializeAsString(), event.attributes(1).value().SerializeAsString());
    EXPECT_EQ(AttrUtil::GetAttribute(event, SNS_STD_SENSOR_ATTRID_NAME, &value), -ENOENT);
    // An attribute without value gives an empty one.
    event.mutable_attributes(1)->clear_value();
    ASSERT_EQ(AttrUtil::GetAttribute(event, SNS_STD_SENSOR_ATTRID_RATES, &value), 0);
    EXPECT_EQ(value.values_size(), 0);
}

class SscAttrUtilTest : public SimTest {};

TEST_F(SscAttrUtilTest, LoadsASensorsAttributes) {
    const sensorcore_sim::Sensor accel = [&] {
        for (const auto& sensor : mSim.sensors()) {
            if (sensor.dataType == "accel") return sensor;
        }
        return sensorcore_sim::Sensor();
    }();
    ASSERT_EQ(accel.dataType, "accel");
    AttrUtil util(mConnection.get());
    sns_std_attr_event event;
    ASSERT_EQ(util.LoadAttributes({accel.suid.low, accel.suid.high}, &event), 0);
    std::string text;
    EXPECT_EQ(AttrUtil::GetName(event, &text), 0);
    EXPECT_EQ(text, accel.name);
    EXPECT_EQ(AttrUtil::GetDatatype(event, &text), 0);
    EXPECT_EQ(text, "accel");
    std::vector<float> rates;
    EXPECT_EQ(AttrUtil::GetRates(event, &rates), 0);
    EXPECT_EQ(rates, accel.rates);
    sns_std_attr_req query;
    ASSERT_TRUE(query.ParseFromString(mSim.lastRequest()->message.request().payload()));
    EXPECT_EQ(mSim.lastRequest()->message.msg_id(), 1u);
    EXPECT_FALSE(query.register_updates());
}

TEST_F(SscAttrUtilTest, AMalformedAnswerWakesTheWaiterAndNoAnswerTimesOut) {
    AttrUtil util(mConnection.get());
    // Nobody answers for an unknown sensor, until a malformed attribute event arrives.
    auto load = std::async(std::launch::async, [&] { return util.LoadAttributes({5, 5}); });
    ASSERT_TRUE(testing_support::WaitFor([&] { return mSim.requestCount(1) == 1; }));
    sns_client_event_msg message = sensorcore_sim::MakeEvent({5, 5}, 1025, "");
    *message.add_events() =
            sensorcore_sim::MakeEvent({5, 5}, 128, std::string("\x0f\xff", 2)).events(0);
    size_t sent = 0;
    ASSERT_TRUE(testing_support::WaitFor([&] {
        mSim.sendEvent(message);
        ++sent;
        return load.wait_for(std::chrono::milliseconds(20)) == std::future_status::ready;
    }));
    EXPECT_EQ(load.get(), kMalformedEvent);
    // An event still on its way would answer the next load: let the copies sent arrive. Each is
    // logged when it arrives while a load waits; one that comes after the load ended is dropped
    // unlogged, so the count may stay short of |sent| (seen under emulation), and the wait ends
    // at its deadline instead.
    testing_support::WaitFor(
            [&] { return mLog.count("[ERROR] Received malformed attribute event") == sent; },
            std::chrono::seconds(2));

    EXPECT_EQ(util.LoadAttributes({5, 5}), -ETIMEDOUT);
    EXPECT_EQ(mLog.count("[ERROR] Timed out waiting for attribute event"), 1u);
}

}  // namespace
}  // namespace ssc
