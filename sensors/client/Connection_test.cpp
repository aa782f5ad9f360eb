// The connection against the in-process sensor-core simulator.
#include "ssc/Connection.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <chrono>
#include <future>
#include <mutex>
#include <thread>
#include <vector>

#include "sensorcore_sim/Simulator.h"
#include "sns_std.pb.h"
#include "testing/TempDeviceRoot.h"
#include "testing/WaitFor.h"
#include "tests/TestLog.h"

extern char** environ;

namespace ssc {
namespace {

using namespace std::chrono_literals;
using testing_support::WaitFor;

// Records what the connection tells it. A gate, when set, holds up the first event.
class RecordingClient : public Connection::IClient {
  public:
    void OnEvent(const sns_client_event_msg& event) override {
        if (mGate.valid()) mGate.wait();
        std::lock_guard<std::mutex> guard(mLock);
        mEvents.push_back(event.SerializeAsString());
        if (mWatch) mWatched.push_back(mWatch());
    }
    void OnReconnect() override { ++mReconnects; }
    void OnDisconnect() override { ++mDisconnects; }

    std::vector<std::string> events() {
        std::lock_guard<std::mutex> guard(mLock);
        return mEvents;
    }
    size_t eventCount() { return events().size(); }
    void holdEventsUntil(std::shared_future<void> gate) { mGate = std::move(gate); }
    // Called at each event; its results are kept in order.
    void watch(std::function<bool()> watch) { mWatch = std::move(watch); }
    std::vector<bool> watched() {
        std::lock_guard<std::mutex> guard(mLock);
        return mWatched;
    }

    std::atomic<int> mReconnects{0};
    std::atomic<int> mDisconnects{0};

  private:
    std::shared_future<void> mGate;
    std::function<bool()> mWatch;
    std::mutex mLock;
    std::vector<std::string> mEvents;
    std::vector<bool> mWatched;
};

sns_client_event_msg SampleEvent(const std::string& payload) {
    return sensorcore_sim::MakeEvent({0x1234, 0x5678}, 1025, payload);
}

// A request to an accelerometer whose serialized size is exactly |size| bytes.
std::string RequestOfSize(size_t size) {
    sns_client_request_msg request;
    request.mutable_suid()->set_suid_low(1);
    request.mutable_suid()->set_suid_high(2);
    request.set_msg_id(513);
    request.mutable_susp_config()->set_client_proc_type(SNS_STD_CLIENT_PROCESSOR_APSS);
    request.mutable_susp_config()->set_delivery_type(SNS_CLIENT_DELIVERY_WAKEUP);
    std::string payload;
    while (true) {
        request.mutable_request()->set_payload(payload);
        size_t now = request.ByteSizeLong();
        if (now >= size) break;
        payload.append(std::min<size_t>(size - now, 1), 'p');
    }
    std::string bytes = request.SerializeAsString();
    EXPECT_EQ(bytes.size(), size);
    return bytes;
}

class SscConnectionTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(mLog.open());
        ASSERT_EQ(mSim.start(), 0);
    }
    void TearDown() override { mConnection.reset(); }
    // Creates the connection and makes sure the simulator knows it, so events reach it: once a
    // request has been answered, the only client the simulator has is this connection (the
    // service wait's probe connection has gone by then).
    void Connect() {
        ASSERT_EQ(Connection::Create(&mConnection), 0);
        ASSERT_EQ(mConnection->SendRequest(RequestOfSize(40)), 0);
        ASSERT_TRUE(WaitFor([&] { return mSim.clients().size() == 1; }));
    }

    testing_support::TempDeviceRoot mRoot;
    TestLog mLog;
    sensorcore_sim::Simulator mSim;
    std::unique_ptr<Connection> mConnection;
};

TEST_F(SscConnectionTest, SendsUpTo1000BytesAndRefusesMore) {
    ASSERT_EQ(Connection::Create(&mConnection), 0);
    std::string request = RequestOfSize(1000);
    sns_client_resp_msg_v01 response{};
    ASSERT_EQ(mConnection->SendRequest(request, &response), 0);
    EXPECT_EQ(response.resp.result, QMI_RESULT_SUCCESS_V01);
    EXPECT_EQ(response.client_id_valid, 1);
    ASSERT_TRUE(mSim.lastRequest().has_value());
    EXPECT_EQ(mSim.lastRequest()->message.SerializeAsString(), request);
    EXPECT_EQ(mConnection->SendRequest(request), 0);  // no response wanted

    EXPECT_EQ(mConnection->SendRequest(RequestOfSize(1001)), -EINVAL);
    EXPECT_EQ(mSim.requestCount(), 2u);
    EXPECT_EQ(mLog.count("[ERROR] Request payload is too large"), 1u);

    mConnection->Disconnect();
    EXPECT_EQ(mConnection->SendRequest(request), -EPIPE);
    EXPECT_EQ(mLog.count("[ERROR] Cannot send data while disconnected"), 1u);
    ASSERT_EQ(mConnection->Connect(), 0);
    EXPECT_EQ(mConnection->SendRequest(request), 0);
    EXPECT_EQ(mSim.requestCount(), 3u);
}

TEST_F(SscConnectionTest, CreateTimesOutWithoutTheService) {
    ASSERT_EQ(mSim.setServiceUp(false), 0);
    auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(Connection::Create(&mConnection), -ETIMEDOUT);
    EXPECT_GE(std::chrono::steady_clock::now() - start, 200ms);
    EXPECT_EQ(mConnection, nullptr);
    EXPECT_EQ(mLog.count("[ERROR] Connection timed out"), 1u);
}

TEST_F(SscConnectionTest, ServiceErrorsQueueOneReconnectionAndAFailureIsFinal) {
    ASSERT_EQ(Connection::Create(&mConnection), 0);
    RecordingClient client;
    mConnection->RegisterClient(&client);
    // The service goes away (one error from the QMI library) and a second error follows at once.
    ASSERT_EQ(mSim.setServiceUp(false), 0);
    Connection::ErrorCallback(nullptr, QMI_SERVICE_ERR, mConnection.get());
    ASSERT_TRUE(WaitFor([&] { return client.mDisconnects == 1; }));
    EXPECT_EQ(mConnection->SendRequest(RequestOfSize(40)), -EPIPE);
    EXPECT_EQ(mLog.count("[ERROR] Cannot send data while reconnecting"), 1u);

    // Once failed, it stays failed, even with the service back.
    ASSERT_EQ(mSim.setServiceUp(true), 0);
    Connection::ErrorCallback(nullptr, QMI_SERVICE_ERR, mConnection.get());
    EXPECT_EQ(mConnection->SendRequest(RequestOfSize(40)), -EPIPE);
    mConnection.reset();  // runs whatever was queued
    EXPECT_EQ(client.mDisconnects, 1);
    EXPECT_EQ(client.mReconnects, 0);
    EXPECT_EQ(mLog.count("[WARN] QMI error; trying to reconnect"), 1u);
    EXPECT_EQ(mLog.count("[ERROR] Unable to reconnect (110)"), 1u);
    EXPECT_EQ(mLog.count("[ERROR] Connection timed out"), 1u);
}

TEST_F(SscConnectionTest, ReconnectsAfterAServiceError) {
    ASSERT_NO_FATAL_FAILURE(Connect());
    const std::vector<uint64_t> before = mSim.clients();
    RecordingClient client;
    mConnection->RegisterClient(&client);
    Connection::ErrorCallback(nullptr, QMI_NO_ERR, mConnection.get());  // ignored
    mSim.dropClients();
    ASSERT_TRUE(WaitFor([&] { return client.mReconnects == 1; }));
    EXPECT_EQ(mConnection->SendRequest(RequestOfSize(40)), 0);
    EXPECT_EQ(mSim.requestCount(), 2u);
    EXPECT_EQ(client.mDisconnects, 0);
    EXPECT_EQ(mLog.count("[WARN] QMI error; trying to reconnect"), 1u);
    EXPECT_EQ(mLog.count("[INFO] QMI connection reestablished"), 1u);
    // Events reach the client over the new handle.
    ASSERT_TRUE(WaitFor([&] {
        std::vector<uint64_t> now = mSim.clients();
        return now.size() == 1 && now != before;
    }));
    ASSERT_EQ(mSim.sendEvent(SampleEvent("after")), 1);
    ASSERT_TRUE(WaitFor([&] { return client.eventCount() == 1; }));
}

TEST_F(SscConnectionTest, EventWithoutClientsIsDroppedSilently) {
    setLogLevel(LOG_LEVEL_VERBOSE);
    ASSERT_NO_FATAL_FAILURE(Connect());
    ASSERT_EQ(mSim.sendEvent(SampleEvent("nobody")), 1);
    ASSERT_TRUE(WaitFor(
            [&] { return mLog.count("[VERBOSE] <-- ssc::Connection::OnIndication") == 1; }));
    EXPECT_EQ(mLog.text().find("malformed"), std::string::npos);
    RecordingClient client;
    mConnection->RegisterClient(&client);
    sns_client_event_msg later = SampleEvent("later");
    ASSERT_EQ(mSim.sendEvent(later), 1);
    ASSERT_TRUE(WaitFor([&] { return client.eventCount() == 1; }));
    EXPECT_EQ(client.events()[0], later.SerializeAsString());
    mConnection->UnregisterClient(&client);
    mConnection.reset();
    EXPECT_EQ(client.eventCount(), 1u);
}

TEST_F(SscConnectionTest, QueuedIndicationsReachClientsBeforeTheHandleGoes) {
    setLogLevel(LOG_LEVEL_VERBOSE);
    ASSERT_NO_FATAL_FAILURE(Connect());
    RecordingClient client;
    std::promise<void> release;
    client.holdEventsUntil(release.get_future().share());
    // Whatever fails below, the held events are let go and the connection is destroyed before
    // the client.
    auto letGo = [&release] {
        try {
            release.set_value();
        } catch (const std::future_error&) {
        }
    };
    std::unique_ptr<void, std::function<void(void*)>> guard(&release, [&](void*) {
        letGo();
        mConnection.reset();  // before the client goes
    });
    client.watch([this] { return mSim.clients().size() == 1; });  // still connected?
    mConnection->RegisterClient(&client);
    for (int i = 0; i < 5; ++i) ASSERT_EQ(mSim.sendEvent(SampleEvent(std::to_string(i))), 1);
    const std::string received = "[VERBOSE] Received indication of length " +
                                 std::to_string(SampleEvent("0").ByteSizeLong());
    ASSERT_TRUE(WaitFor([&] { return mLog.count(received) == 5; })) << mLog.text();
    std::thread destroyer([this] { mConnection.reset(); });
    letGo();
    destroyer.join();
    std::vector<std::string> events = client.events();
    ASSERT_EQ(events.size(), 5u);
    for (int i = 0; i < 5; ++i) {
        sns_client_event_msg event;
        ASSERT_TRUE(event.ParseFromString(events[i]));
        EXPECT_EQ(event.events(0).payload(), std::to_string(i));
    }
    EXPECT_EQ(client.watched(), std::vector<bool>(5, true));
    EXPECT_TRUE(WaitFor([&] { return mSim.clients().empty(); }));
}

TEST_F(SscConnectionTest, ReportAndJumboReportGiveTheSameEvent) {
    ASSERT_NO_FATAL_FAILURE(Connect());
    RecordingClient client;
    mConnection->RegisterClient(&client);
    std::string bytes = SampleEvent("same").SerializeAsString();
    std::string big = SampleEvent(std::string(5000, 'j')).SerializeAsString();
    ASSERT_EQ(mSim.sendEventBytes(bytes, sensorcore_sim::Delivery::kReport), 1);
    ASSERT_EQ(mSim.sendEventBytes(bytes, sensorcore_sim::Delivery::kJumbo), 1);
    ASSERT_EQ(mSim.sendEventBytes(big, sensorcore_sim::Delivery::kAuto), 1);
    ASSERT_TRUE(WaitFor([&] { return client.eventCount() == 3; }));
    EXPECT_EQ(client.events()[0], bytes);
    EXPECT_EQ(client.events()[1], bytes);
    EXPECT_EQ(client.events()[2], big);
}

TEST_F(SscConnectionTest, BadIndicationsAreLoggedAndDropped) {
    ASSERT_NO_FATAL_FAILURE(Connect());
    RecordingClient client;
    mConnection->RegisterClient(&client);
    ASSERT_EQ(mSim.sendUndecodableIndication(), 1);
    ASSERT_EQ(mSim.sendMalformedEvent(), 1);
    ASSERT_EQ(mSim.sendEvent(SampleEvent("good")), 1);
    ASSERT_TRUE(WaitFor([&] { return client.eventCount() == 1; }));
    EXPECT_EQ(mLog.count("[WARN] Received malformed client event"), 1u);
    EXPECT_EQ(mLog.count("[ERROR] qmi_idl_message_decode() error " +
                         std::to_string(-QMI_IDL_LIB_BAD_TLV_LENGTH)),
              1u)
            << mLog.text();
}

// The simulator as a process killed with SIGKILL: the reconnection finds no service.
TEST(SscConnectionProgramTest, KilledServiceLeavesTheConnectionFailed) {
    testing_support::TempDeviceRoot root;
    TestLog log;
    std::string program = std::string(BIN_DIR) + "/sensorcore_sim";
    char* argv[] = {program.data(), nullptr};
    pid_t sim;
    ASSERT_EQ(posix_spawn(&sim, program.c_str(), nullptr, nullptr, argv, environ), 0);
    std::unique_ptr<Connection> connection;
    ASSERT_TRUE(WaitFor([&] { return Connection::Create(&connection) == 0; }));
    RecordingClient client;
    connection->RegisterClient(&client);
    kill(sim, SIGKILL);
    waitpid(sim, nullptr, 0);
    ASSERT_TRUE(WaitFor([&] { return client.mDisconnects == 1; }));
    EXPECT_EQ(connection->SendRequest(RequestOfSize(40)), -EPIPE);
    connection.reset();
    EXPECT_EQ(client.mReconnects, 0);
}

}  // namespace
}  // namespace ssc
