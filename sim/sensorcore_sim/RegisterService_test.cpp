// Register requests to the in-process simulator, sent through the platform's sensor-core client
// library as snsregrw sends them, and the events that answer them.

#include "sensorcore_sim/RegisterService.h"

#include <gtest/gtest.h>
#include <libssc/ssc_connection.h>
#include <testing/TempDeviceRoot.h>
#include <testing/WaitFor.h>

#include <mutex>
#include <stdexcept>

#include "sns_client.pb.h"
#include "sns_std.pb.h"
#include "snsregrw.pb.h"

namespace sensorcore_sim {
namespace {

using testing_support::WaitFor;

class RegisterServiceTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_EQ(0, mSimulator.start());
        mConnection = std::make_unique<ssc_connection>([this](const uint8_t* data, size_t size) {
            sns_client_event_msg message;
            ASSERT_TRUE(message.ParseFromArray(data, static_cast<int>(size)));
            std::lock_guard<std::mutex> guard(mLock);
            for (const auto& event : message.events()) mEvents.push_back(event);
        });
    }

    Suid First(const std::string& dataType) {
        for (const Sensor& sensor : mSimulator.sensors()) {
            if (sensor.dataType == dataType) return sensor.suid;
        }
        ADD_FAILURE() << "no " << dataType;
        return {};
    }

    // Sends |payload| as a register request to |suid| and returns the events received since the
    // last Send (all of them with |keep|) once there are |count|.
    std::vector<sns_client_event_msg::sns_client_event> Send(const Suid& suid,
                                                             const std::string& payload,
                                                             size_t count = 1, bool keep = false) {
        sns_client_request_msg request;
        request.mutable_suid()->set_suid_low(suid.low);
        request.mutable_suid()->set_suid_high(suid.high);
        request.set_msg_id(RegisterService::kRequestId);
        request.mutable_susp_config()->set_client_proc_type(SNS_STD_CLIENT_PROCESSOR_APSS);
        request.mutable_susp_config()->set_delivery_type(SNS_CLIENT_DELIVERY_WAKEUP);
        request.mutable_request()->set_payload(payload);
        if (!keep) {
            std::lock_guard<std::mutex> guard(mLock);
            mEvents.clear();
        }
        mConnection->send_request(request.SerializeAsString(), true);
        EXPECT_TRUE(WaitFor([&] {
            std::lock_guard<std::mutex> guard(mLock);
            return mEvents.size() >= count;
        }));
        std::lock_guard<std::mutex> guard(mLock);
        return mEvents;
    }
    snsregrw_event SendRegister(const Suid& suid, const snsregrw_request& request) {
        return SendRegister(suid, request.SerializeAsString());
    }
    snsregrw_event SendRegister(const Suid& suid, const std::string& payload) {
        auto events = Send(suid, payload);
        snsregrw_event event;
        EXPECT_EQ(1u, events.size());
        if (events.empty()) return event;
        EXPECT_EQ(RegisterService::kEventId, events[0].msg_id());
        EXPECT_TRUE(event.ParseFromString(events[0].payload()));
        return event;
    }

    testing_support::TempDeviceRoot mRoot;
    Simulator mSimulator;
    std::unique_ptr<ssc_connection> mConnection;
    std::mutex mLock;
    std::vector<sns_client_event_msg::sns_client_event> mEvents;
};

snsregrw_request Read(uint32_t address, uint32_t length) {
    snsregrw_request request;
    request.set_register_address(address);
    request.set_length(length);
    request.set_write(false);
    return request;
}

snsregrw_request Write(uint32_t address, const std::string& bytes, bool readBack) {
    snsregrw_request request;
    request.set_write_buffer(bytes);
    request.set_register_address(address);
    request.set_length(static_cast<uint32_t>(bytes.size()));
    request.set_write(true);
    request.set_read_back(readBack);
    return request;
}

TEST_F(RegisterServiceTest, ReadsAndWritesEachSensorsOwnRegisters) {
    const Suid mag = First("mag");
    snsregrw_event event = SendRegister(mag, Read(0xfe, 3));
    EXPECT_EQ(0, event.status());
    EXPECT_EQ(0xfeu, event.register_address());
    EXPECT_EQ(std::string("\xfe\xff\x00", 3), event.data());

    event = SendRegister(mag, Write(0x40, "\xaa\xbb", false));
    EXPECT_EQ(0, event.status());
    EXPECT_EQ("\xaa\xbb", event.data());
    event = SendRegister(mag, Write(0x41, "\xcc", true));
    EXPECT_EQ("\xcc", event.data());
    event = SendRegister(mag, Read(0x3f, 4));
    EXPECT_EQ("\x3f\xaa\xcc\x42", event.data());
    // Another sensor's file is untouched.
    EXPECT_EQ("\x40\x41", SendRegister(First("accel"), Read(0x40, 2)).data());
}

TEST_F(RegisterServiceTest, FailureStatusesAndFaults) {
    const Suid accel = First("accel");
    // A payload that is no register request.
    EXPECT_EQ(1, SendRegister(accel, std::string("\xff\xff")).status());
    EXPECT_EQ(2, SendRegister(accel, Write(0x10, std::string(33, 'x'), false)).status());
    EXPECT_EQ(0, SendRegister(accel, Write(0x10, std::string(32, 'x'), false)).status());

    std::string reply;
    ASSERT_TRUE(mSimulator.control({"register-status", "3"}, &reply)) << reply;
    EXPECT_EQ(3, SendRegister(accel, Write(0x10, "\x01", false)).status());
    ASSERT_TRUE(mSimulator.control({"register-status", "off"}, &reply)) << reply;
    EXPECT_EQ("x", SendRegister(accel, Read(0x10, 1)).data());

    ASSERT_TRUE(mSimulator.control({"register-error", "4"}, &reply)) << reply;
    auto events = Send(accel, Read(0x10, 1).SerializeAsString(), 2);
    ASSERT_EQ(2u, events.size());
    EXPECT_EQ(RegisterService::kErrorEventId, events[0].msg_id());
    sns_std_error_event error;
    ASSERT_TRUE(error.ParseFromString(events[0].payload()));
    EXPECT_EQ(4, error.error());
    EXPECT_EQ(RegisterService::kEventId, events[1].msg_id());

    ASSERT_TRUE(mSimulator.control({"register-error", "4", "only"}, &reply)) << reply;
    Send(accel, Read(0x10, 1).SerializeAsString());
    // The next request's answer (from another address) follows the error event with nothing
    // between them.
    ASSERT_TRUE(mSimulator.control({"register-error", "off"}, &reply)) << reply;
    Send(accel, Read(0x20, 1).SerializeAsString(), 0, true);
    auto answered = [&] {
        std::lock_guard<std::mutex> guard(mLock);
        snsregrw_event event;
        return !mEvents.empty() && event.ParseFromString(mEvents.back().payload()) &&
               event.register_address() == 0x20;
    };
    ASSERT_TRUE(WaitFor(answered));
    std::lock_guard<std::mutex> guard(mLock);
    ASSERT_EQ(2u, mEvents.size());
    EXPECT_EQ(RegisterService::kErrorEventId, mEvents[0].msg_id());
    EXPECT_EQ(RegisterService::kEventId, mEvents[1].msg_id());
}

// Only physical sensors have registers; a request to another one is refused.
TEST_F(RegisterServiceTest, VirtualSensorRefuses) {
    EXPECT_THROW(Send(First("resampler"), Read(0x10, 1).SerializeAsString(), 0),
                 std::runtime_error);
}

}  // namespace
}  // namespace sensorcore_sim
