// libssc against the in-process sensor-core simulator.

#include <gtest/gtest.h>
#include <libssc/ssc_connection.h>
#include <libssc/suid_lookup.h>
#include <sensorcore_sim/Simulator.h>
#include <testing/TempDeviceRoot.h>
#include <testing/WaitFor.h>

#include <mutex>
#include <stdexcept>
#include <thread>

namespace {

using testing_support::WaitFor;

class LibsscTest : public ::testing::Test {
  protected:
    void SetUp() override { ASSERT_EQ(0, mSimulator.start()); }

    std::vector<sensor_uid> SimulatorSuids(const std::string& dataType) {
        std::vector<sensor_uid> suids;
        for (const auto& sensor : mSimulator.sensors()) {
            if (sensor.dataType == dataType) suids.emplace_back(sensor.suid.low, sensor.suid.high);
        }
        return suids;
    }

    testing_support::TempDeviceRoot mRoot;
    sensorcore_sim::Simulator mSimulator;
};

struct Answer {
    std::string datatype;
    std::vector<sensor_uid> suids;
    std::thread::id thread;
};

TEST_F(LibsscTest, LookupAnswersOnItsOwnThread) {
    std::mutex lock;
    std::vector<Answer> answers;
    suid_lookup lookup([&](const std::string& datatype, const std::vector<sensor_uid>& suids) {
        std::lock_guard<std::mutex> guard(lock);
        answers.push_back({datatype, suids, std::this_thread::get_id()});
    });
    auto answered = [&](size_t count) {
        return WaitFor([&] {
            std::lock_guard<std::mutex> guard(lock);
            return answers.size() >= count;
        });
    };

    lookup.request_suid("sensor_temperature", false);
    ASSERT_TRUE(answered(1));
    lookup.request_suid("no_such_type", false);
    ASSERT_TRUE(answered(2));
    lookup.request_suid("sensor_temperature", true);
    ASSERT_TRUE(answered(3));

    std::lock_guard<std::mutex> guard(lock);
    const std::vector<sensor_uid> all = SimulatorSuids("sensor_temperature");
    ASSERT_EQ(3u, all.size());
    EXPECT_EQ("sensor_temperature", answers[0].datatype);
    EXPECT_EQ(all, answers[0].suids);
    EXPECT_NE(std::this_thread::get_id(), answers[0].thread);
    EXPECT_EQ("no_such_type", answers[1].datatype);
    EXPECT_TRUE(answers[1].suids.empty());
    EXPECT_EQ(std::vector<sensor_uid>{all[0]}, answers[2].suids);
}

TEST_F(LibsscTest, RequestLimitAndRefusals) {
    ssc_connection connection([](const uint8_t*, size_t) {});
    EXPECT_THROW(connection.send_request(std::string(1001, '\x08')), std::invalid_argument);
    // The largest request goes out; the sensor core cannot parse this one and refuses it.
    EXPECT_THROW(connection.send_request(std::string(1000, '\xff')), std::runtime_error);
    EXPECT_EQ(1u, mSimulator.requestCount());
}

TEST_F(LibsscTest, LostServiceIsToldOnceAfterTheEventsBeforeIt) {
    std::mutex lock;
    std::vector<std::string> seen;
    ssc_connection connection(
            [&](const uint8_t* data, size_t size) {
                std::lock_guard<std::mutex> guard(lock);
                seen.emplace_back(reinterpret_cast<const char*>(data), size);
            },
            [&] {
                std::lock_guard<std::mutex> guard(lock);
                seen.push_back("lost");
            });
    ASSERT_TRUE(WaitFor([&] { return mSimulator.clients().size() == 1; }));
    const sns_client_event_msg event =
            sensorcore_sim::MakeEvent(sensorcore_sim::LookupSensorSuid(), 1025, "before");
    ASSERT_EQ(1, mSimulator.sendEvent(event));
    mSimulator.dropClients();
    ASSERT_TRUE(WaitFor([&] {
        std::lock_guard<std::mutex> guard(lock);
        return seen.size() == 2;
    }));
    EXPECT_THROW(connection.send_request(std::string(10, '\x08')), std::runtime_error);
    std::lock_guard<std::mutex> guard(lock);
    EXPECT_EQ((std::vector<std::string>{event.SerializeAsString(), "lost"}), seen);
}

TEST_F(LibsscTest, AbsentServiceFailsTheConnection) {
    ASSERT_EQ(0, mSimulator.setServiceUp(false));
    EXPECT_THROW(ssc_connection([](const uint8_t*, size_t) {}), std::runtime_error);
}

TEST(SensorUidTest, TextForm) {
    EXPECT_EQ("00000000-0000-0002-0000-000000000001", sensor_uid(1, 2).to_string());
    EXPECT_EQ("ffffffff-0000-0000-abcd-0000000000ef",
              sensor_uid(0xabcd0000000000efULL, 0xffffffff00000000ULL).to_string());
}

}  // namespace
