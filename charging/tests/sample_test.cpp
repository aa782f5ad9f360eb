// The sample implementation in-process, without a stub in front.

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "SampleBattery.h"

namespace {

using Result = sample::SampleBattery::Result;

Result Get(sample::SampleBattery& battery, int32_t category, int32_t id, int32_t* value) {
    Result result = Result::UNKNOWN_ERROR;
    EXPECT_TRUE(battery.getProperty(category, id,
                                    [&](Result r, int32_t v) {
                                        result = r;
                                        *value = v;
                                    })
                        .isOk());
    return result;
}

TEST(SampleBatteryTest, PropertyTableIsBoundedAndKeepsWhatItHolds) {
    android::sp<sample::SampleBattery> battery = new sample::SampleBattery();
    const int32_t kFull = static_cast<int32_t>(sample::SampleBattery::kMaxProperties);
    for (int32_t i = 0; i < kFull; ++i) {
        ASSERT_EQ(Result::OK, static_cast<Result>(battery->setProperty(i % 7, i, i * 10))) << i;
    }
    // A new one past the bound is refused and stays unset ...
    EXPECT_EQ(Result::UNKNOWN_ERROR, static_cast<Result>(battery->setProperty(-1, -1, 5)));
    int32_t value = -1;
    EXPECT_EQ(Result::NOT_SUPPORTED, Get(*battery, -1, -1, &value));
    EXPECT_EQ(0, value);
    // ... while those held can still change, and the dump lists only them.
    EXPECT_EQ(Result::OK, static_cast<Result>(battery->setProperty(3, 10, 77)));
    EXPECT_EQ(Result::OK, Get(*battery, 3, 10, &value));
    EXPECT_EQ(77, value);
    EXPECT_EQ(Result::OK, Get(*battery, (kFull - 1) % 7, kFull - 1, &value));
    EXPECT_EQ((kFull - 1) * 10, value);
    const std::string dump = battery->dump();
    EXPECT_EQ(sample::SampleBattery::kMaxProperties,
              static_cast<size_t>(std::count(dump.begin(), dump.end(), '\n')) - 2);
    EXPECT_EQ(std::string::npos, dump.find("property -1/-1"));
}

}  // namespace
