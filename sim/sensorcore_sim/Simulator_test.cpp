// The simulator through the QMI client library, as the sensor-core client library meets it.
#include "sensorcore_sim/Simulator.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <atomic>
#include <memory>
#include <mutex>

#include "qmi/qmi_client.h"
#include "sns_std.pb.h"
#include "sns_suid.pb.h"
#include "ssc/sns_client_qmi_v01.h"
#include "testing/TempDeviceRoot.h"
#include "testing/WaitFor.h"

extern char** environ;

namespace sensorcore_sim {
namespace {

using testing_support::WaitFor;

// A raw QMI client of the service: what it received, decoded as the client library decodes it.
class RawClient {
  public:
    struct Received {
        unsigned msgId;
        int decodeResult;
        std::string payload;
    };

    explicit RawClient(bool jumbo = true) : mJumbo(jumbo) {}
    ~RawClient() {
        if (mHandle != nullptr) qmi_client_release(mHandle);
    }

    int open() {
        qmi_client_os_params params;
        int result =
                qmi_client_init_instance(SNS_CLIENT_SVC_get_service_object_v01(), 0,
                                         &RawClient::OnIndication, this, &params, 200, &mHandle);
        if (result != QMI_NO_ERR) return result;
        return qmi_client_register_error_cb(mHandle, &RawClient::OnError, this);
    }

    int send(const sns_client_request_msg& request, sns_client_resp_msg_v01* response) {
        sns_client_req_msg_v01 message{};
        std::string bytes = request.SerializeAsString();
        message.payload_len = bytes.size();
        memcpy(message.payload, bytes.data(), bytes.size());
        message.use_jumbo_report_valid = 1;
        message.use_jumbo_report = mJumbo;
        return qmi_client_send_msg_sync(mHandle, SNS_CLIENT_REQ_V01, &message, sizeof(message),
                                        response, sizeof(*response), 3000);
    }

    std::vector<Received> received() {
        std::lock_guard<std::mutex> guard(mLock);
        return mReceived;
    }
    bool waitForCount(size_t count) {
        return WaitFor([&] { return received().size() >= count; });
    }
    int errors() const { return mErrors; }

  private:
    static void OnIndication(qmi_client_type, unsigned int msgId, void* buffer, unsigned int length,
                             void* data) {
        auto* self = static_cast<RawClient*>(data);
        auto decoded = std::make_unique<sns_client_jumbo_report_ind_msg_v01>();
        int result =
                qmi_idl_message_decode(SNS_CLIENT_SVC_get_service_object_v01(), QMI_IDL_INDICATION,
                                       msgId, buffer, length, decoded.get(), sizeof(*decoded));
        std::lock_guard<std::mutex> guard(self->mLock);
        self->mReceived.push_back(
                {msgId, result,
                 std::string(reinterpret_cast<char*>(decoded->payload), decoded->payload_len)});
    }
    static void OnError(qmi_client_type, qmi_client_error_type, void* data) {
        ++static_cast<RawClient*>(data)->mErrors;
    }

    const bool mJumbo;
    qmi_client_type mHandle = nullptr;
    std::mutex mLock;
    std::vector<Received> mReceived;
    std::atomic<int> mErrors{0};
};

sns_client_request_msg LookupRequest(const std::string& dataType) {
    sns_suid_req query;
    query.set_data_type(dataType);
    query.set_default_only(false);
    sns_client_request_msg request;
    Suid lookup = LookupSensorSuid();
    request.mutable_suid()->set_suid_low(lookup.low);
    request.mutable_suid()->set_suid_high(lookup.high);
    request.set_msg_id(SNS_SUID_MSGID_SNS_SUID_REQ);
    request.mutable_susp_config()->set_client_proc_type(SNS_STD_CLIENT_PROCESSOR_APSS);
    request.mutable_susp_config()->set_delivery_type(SNS_CLIENT_DELIVERY_WAKEUP);
    request.mutable_request()->set_payload(query.SerializeAsString());
    return request;
}

// The SUIDs listed by a received SUID event.
std::vector<uint64_t> LowWords(const RawClient::Received& received) {
    sns_client_event_msg event;
    EXPECT_TRUE(event.ParseFromString(received.payload));
    EXPECT_EQ(event.events_size(), 1);
    EXPECT_EQ(event.events(0).msg_id(), static_cast<uint32_t>(SNS_SUID_MSGID_SNS_SUID_EVENT));
    sns_suid_event answer;
    EXPECT_TRUE(answer.ParseFromString(event.events(0).payload()));
    std::vector<uint64_t> lows;
    for (const auto& suid : answer.suid()) lows.push_back(suid.suid_low());
    return lows;
}

class SensorcoreSimTest : public ::testing::Test {
  protected:
    void SetUp() override { ASSERT_EQ(mSim.start(), 0); }

    testing_support::TempDeviceRoot mRoot;
    Simulator mSim;
};

TEST_F(SensorcoreSimTest, LookupAnswersWithThePresentSensorsOfTheType) {
    RawClient client;
    ASSERT_EQ(client.open(), QMI_NO_ERR);
    std::vector<uint64_t> proximity;
    for (const Sensor& sensor : mSim.sensors()) {
        if (sensor.dataType == "proximity") proximity.push_back(sensor.suid.low);
    }
    ASSERT_EQ(proximity.size(), 2u);

    sns_client_resp_msg_v01 response;
    ASSERT_EQ(client.send(LookupRequest("proximity"), &response), QMI_NO_ERR);
    EXPECT_EQ(response.resp.result, QMI_RESULT_SUCCESS_V01);
    EXPECT_EQ(response.client_id_valid, 1);
    EXPECT_EQ(response.result_valid, 1);
    EXPECT_EQ(response.result, 0u);
    ASSERT_TRUE(client.waitForCount(1));
    EXPECT_EQ(client.received()[0].msgId, static_cast<unsigned>(SNS_CLIENT_REPORT_IND_V01));
    EXPECT_EQ(LowWords(client.received()[0]), proximity);

    ASSERT_TRUE(mSim.setPresent("proximity", false));
    ASSERT_EQ(client.send(LookupRequest("proximity"), &response), QMI_NO_ERR);
    ASSERT_EQ(client.send(LookupRequest("no_such_type"), &response), QMI_NO_ERR);
    ASSERT_TRUE(client.waitForCount(3));
    EXPECT_TRUE(LowWords(client.received()[1]).empty());
    EXPECT_TRUE(LowWords(client.received()[2]).empty());
    EXPECT_EQ(mSim.requestCount(SNS_SUID_MSGID_SNS_SUID_REQ), 3u);
}

TEST_F(SensorcoreSimTest, AddedHandlerServesItsMessageIdAndOthersAreNotSupported) {
    mSim.addHandler(600, [](const Request& request, Reply* reply) {
        reply->result = 7;
        reply->events.push_back(MakeEvent({request.message.suid().suid_low(), 1}, 1100, "ok"));
        return true;
    });
    RawClient client;
    ASSERT_EQ(client.open(), QMI_NO_ERR);
    sns_client_request_msg request = LookupRequest("accel");
    request.set_msg_id(600);
    sns_client_resp_msg_v01 response;
    ASSERT_EQ(client.send(request, &response), QMI_NO_ERR);
    EXPECT_EQ(response.result, 7u);
    ASSERT_TRUE(client.waitForCount(1));
    sns_client_event_msg event;
    ASSERT_TRUE(event.ParseFromString(client.received()[0].payload));
    EXPECT_EQ(event.events(0).msg_id(), 1100u);
    EXPECT_EQ(event.events(0).payload(), "ok");

    request.set_msg_id(601);
    ASSERT_EQ(client.send(request, &response), QMI_NO_ERR);
    EXPECT_EQ(response.result, static_cast<uint32_t>(SNS_STD_ERROR_NOT_SUPPORTED));
    ASSERT_TRUE(mSim.lastRequest().has_value());
    EXPECT_EQ(mSim.lastRequest()->message.msg_id(), 601u);
}

TEST_F(SensorcoreSimTest, LargeEventsGoAsJumboReportsToClientsThatAskForThem) {
    RawClient jumbo(true);
    RawClient plain(false);
    ASSERT_EQ(jumbo.open(), QMI_NO_ERR);
    ASSERT_EQ(plain.open(), QMI_NO_ERR);
    sns_client_resp_msg_v01 response;
    ASSERT_EQ(jumbo.send(LookupRequest("accel"), &response), QMI_NO_ERR);
    ASSERT_EQ(plain.send(LookupRequest("accel"), &response), QMI_NO_ERR);
    ASSERT_TRUE(jumbo.waitForCount(1));
    ASSERT_TRUE(plain.waitForCount(1));

    Suid accel = mSim.sensors().front().suid;
    std::string big(5000, 'b');
    EXPECT_EQ(mSim.sendEvent(MakeEvent(accel, 1025, "small")), 2);
    EXPECT_EQ(mSim.sendEvent(MakeEvent(accel, 1025, big)), 1);  // not to the plain client
    EXPECT_EQ(mSim.droppedEvents(), 1u);
    ASSERT_TRUE(jumbo.waitForCount(3));
    ASSERT_TRUE(plain.waitForCount(2));
    auto received = jumbo.received();
    EXPECT_EQ(received[1].msgId, static_cast<unsigned>(SNS_CLIENT_REPORT_IND_V01));
    EXPECT_EQ(received[2].msgId, static_cast<unsigned>(SNS_CLIENT_JUMBO_REPORT_IND_V01));
    sns_client_event_msg event;
    ASSERT_TRUE(event.ParseFromString(received[2].payload));
    EXPECT_EQ(event.events(0).payload(), big);
    // A small event can be forced into a jumbo report.
    EXPECT_EQ(mSim.sendEvent(MakeEvent(accel, 1025, "small"), Delivery::kJumbo), 2);
    ASSERT_TRUE(plain.waitForCount(3));
    EXPECT_EQ(plain.received()[2].msgId, static_cast<unsigned>(SNS_CLIENT_JUMBO_REPORT_IND_V01));
}

TEST_F(SensorcoreSimTest, Faults) {
    RawClient client;
    ASSERT_EQ(client.open(), QMI_NO_ERR);
    ASSERT_TRUE(WaitFor([&] { return mSim.clients().size() == 1; }));

    EXPECT_EQ(mSim.sendUndecodableIndication(), 1);
    EXPECT_EQ(mSim.sendMalformedEvent(), 1);
    ASSERT_TRUE(client.waitForCount(2));
    EXPECT_NE(client.received()[0].decodeResult, QMI_NO_ERR);
    EXPECT_EQ(client.received()[1].decodeResult, QMI_NO_ERR);
    sns_client_event_msg event;
    EXPECT_FALSE(event.ParseFromString(client.received()[1].payload));

    // A service error: the connection drops, the service stays.
    mSim.dropClients();
    ASSERT_TRUE(WaitFor([&] { return client.errors() == 1; }));
    RawClient again;
    ASSERT_EQ(again.open(), QMI_NO_ERR);

    // The service goes away and comes back.
    ASSERT_EQ(mSim.setServiceUp(false), 0);
    ASSERT_TRUE(WaitFor([&] { return again.errors() == 1; }));
    RawClient absent;
    EXPECT_EQ(absent.open(), QMI_TIMEOUT_ERR);
    ASSERT_EQ(mSim.setServiceUp(true), 0);
    RawClient back;
    EXPECT_EQ(back.open(), QMI_NO_ERR);
}

TEST_F(SensorcoreSimTest, ControlCommands) {
    std::string reply;
    EXPECT_TRUE(mSim.control({"present", "gyro", "off"}, &reply)) << reply;
    EXPECT_NE(mSim.control({"sensors"}, &reply) ? reply.find("gyro \"Gyroscope\" (absent)")
                                                : std::string::npos,
              std::string::npos)
            << reply;
    EXPECT_FALSE(mSim.control({"present", "warp_drive", "on"}, &reply));
    EXPECT_FALSE(mSim.control({"event", "62001"}, &reply));
    EXPECT_FALSE(mSim.control({"event", "10", "sideways"}, &reply));
    EXPECT_FALSE(mSim.control({"frobnicate"}, &reply));
    EXPECT_TRUE(mSim.control({"silent", "on"}, &reply));
    EXPECT_TRUE(mSim.control({"status"}, &reply));
    EXPECT_NE(reply.find("service: up (silent)"), std::string::npos) << reply;
    EXPECT_TRUE(mSim.control({"service", "off"}, &reply));
    EXPECT_TRUE(mSim.control({"status"}, &reply));
    EXPECT_NE(reply.find("service: down"), std::string::npos) << reply;
}

// The program: started, controlled, and killed, which the client sees as a service error.
TEST(SensorcoreSimProgramTest, KilledServiceFiresTheErrorCallback) {
    testing_support::TempDeviceRoot root;
    std::string program = std::string(BIN_DIR) + "/sensorcore_sim";
    auto run = [&](std::vector<std::string> args, pid_t* pid) {
        std::vector<char*> argv;
        argv.push_back(program.data());
        for (auto& arg : args) argv.push_back(arg.data());
        argv.push_back(nullptr);
        return posix_spawn(pid, program.c_str(), nullptr, nullptr, argv.data(), environ);
    };
    auto exitStatus = [&](std::vector<std::string> args) {
        pid_t pid;
        if (run(std::move(args), &pid) != 0) return -1;
        int status;
        waitpid(pid, &status, 0);
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    };
    EXPECT_EQ(exitStatus({"--help"}), 0);
    EXPECT_EQ(exitStatus({"ctl", "status"}), 2);  // nobody there
    pid_t sim;
    ASSERT_EQ(run({}, &sim), 0);
    ASSERT_TRUE(WaitFor([&] { return exitStatus({"ctl", "status"}) == 0; }));
    RawClient client;
    ASSERT_EQ(client.open(), QMI_NO_ERR);
    sns_client_resp_msg_v01 response;
    ASSERT_EQ(client.send(LookupRequest("accel"), &response), QMI_NO_ERR);  // now it is known
    ASSERT_TRUE(client.waitForCount(1));
    EXPECT_EQ(exitStatus({"ctl", "event", "2000"}), 0);
    ASSERT_TRUE(client.waitForCount(2));
    EXPECT_EQ(client.received()[1].msgId, static_cast<unsigned>(SNS_CLIENT_JUMBO_REPORT_IND_V01));
    kill(sim, SIGKILL);
    waitpid(sim, nullptr, 0);
    EXPECT_TRUE(WaitFor([&] { return client.errors() == 1; }));
}

}  // namespace
}  // namespace sensorcore_sim
