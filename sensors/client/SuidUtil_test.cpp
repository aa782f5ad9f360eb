// SUID texts and lookups against the simulated sensor core.
#include "ssc/SuidUtil.h"

#include <errno.h>
#include <gtest/gtest.h>

#include <future>

#include "sns_suid.pb.h"
#include "tests/SimTestFixture.h"

namespace ssc {
namespace {

using testing_support::WaitFor;

TEST(SscSensorUid, Text) {
    struct Case {
        SensorUid suid;
        const char* text;
    };
    const Case cases[] = {
            {{1, 2}, "00000000-0000-0002-0000-000000000001"},
            {{0, 0}, "00000000-0000-0000-0000-000000000000"},
            {{0, 0xffffffff00000000ull}, "ffffffff-0000-0000-0000-000000000000"},
            {{0x0123456789abcdefull, 0xfedcba9876543210ull},
             "fedcba98-7654-3210-0123-456789abcdef"},
            {{~0ull, ~0ull}, "ffffffff-ffff-ffff-ffff-ffffffffffff"},
    };
    for (const Case& c : cases) EXPECT_EQ(c.suid.str(), c.text);
}

std::vector<SensorUid> ToUids(const std::vector<sensorcore_sim::Suid>& suids) {
    std::vector<SensorUid> out;
    for (const auto& suid : suids) out.emplace_back(suid.low, suid.high);
    return out;
}

class SscSuidUtilTest : public SimTest {};

TEST_F(SscSuidUtilTest, FindsEverySensorOfAType) {
    SuidUtil util(mConnection.get());
    std::vector<SensorUid> suids{{9, 9}};
    ASSERT_EQ(util.Lookup("ambient_light", &suids), 0);
    const std::vector<SensorUid> expected = ToUids(simSuids("ambient_light"));
    ASSERT_EQ(expected.size(), 2u);
    EXPECT_EQ(suids, expected);
    for (const SensorUid& suid : expected) {
        EXPECT_EQ(mLog.count("[DEBUG] Found SUID " + suid.str()), 1u);
    }
    EXPECT_EQ(mLog.count("[DEBUG] Looking up sensor 'ambient_light'"), 1u);
    // All of them were asked for, not the default one only.
    sns_suid_req query;
    ASSERT_TRUE(query.ParseFromString(mSim.lastRequest()->message.request().payload()));
    EXPECT_FALSE(query.default_only());
    EXPECT_FALSE(query.register_updates());
    EXPECT_EQ(SensorUid(mSim.lastRequest()->message.suid()), SuidUtil::LookupSensorUid());

    EXPECT_EQ(util.Lookup("registry"), 0);  // no vector wanted
}

TEST_F(SscSuidUtilTest, TakesTheFirstNonEmptySuidEvent) {
    SuidUtil util(mConnection.get());
    std::vector<SensorUid> suids;
    // Nobody serves the type: the simulator answers with an empty list, which is not an answer.
    auto lookup = std::async(std::launch::async, [&] { return util.Lookup("no_such", &suids); });
    ASSERT_TRUE(WaitFor([&] { return mLog.count("[WARN] Received empty SUID event") == 1; }));

    sns_suid_event answer;
    answer.set_data_type("no_such");
    SensorUid(1, 2).CopyTo(answer.add_suid());
    SensorUid(3, 4).CopyTo(answer.add_suid());
    const sensorcore_sim::Suid lookupSuid = sensorcore_sim::LookupSensorSuid();
    // A payload that does not parse, then a message whose first event is no SUID event.
    mSim.sendEvent(sensorcore_sim::MakeEvent(lookupSuid, 768, std::string("\x0f\xff", 2)));
    sns_client_event_msg message = sensorcore_sim::MakeEvent(lookupSuid, 1025, "sample");
    *message.add_events() =
            sensorcore_sim::MakeEvent(lookupSuid, 768, answer.SerializeAsString()).events(0);
    mSim.sendEvent(message);

    ASSERT_EQ(lookup.get(), 0);
    EXPECT_EQ(suids, (std::vector<SensorUid>{{1, 2}, {3, 4}}));
    EXPECT_EQ(mLog.count("[ERROR] Received malformed SUID event"), 1u);
}

TEST_F(SscSuidUtilTest, AnEmptyAnswerTimesOut) {
    ASSERT_TRUE(mSim.setPresent("registry", false));
    SuidUtil util(mConnection.get());
    std::vector<SensorUid> suids{{9, 9}};
    EXPECT_EQ(util.Lookup("registry", &suids), -ETIMEDOUT);
    EXPECT_EQ(suids, (std::vector<SensorUid>{{9, 9}}));
    EXPECT_EQ(mLog.count("[WARN] Received empty SUID event"), 1u);
    EXPECT_EQ(mLog.count("[ERROR] Timed out waiting for SUID event"), 1u);
}

}  // namespace
}  // namespace ssc
