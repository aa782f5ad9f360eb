// Request builders and send-and-wait against the simulated sensor core.
#include "ssc/Client.h"

#include <android-base/scopeguard.h>
#include <errno.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <fstream>
#include <future>
#include <mutex>

#include "sns_std_sensor.pb.h"
#include "sns_suid.pb.h"
#include "tests/SimTestFixture.h"

namespace ssc {
namespace {

using namespace std::chrono_literals;
using testing_support::WaitFor;

const SensorUid kSensor(0x1111222233334444ull, 0x5555666677778888ull);

// Wakes its waiter on any sample event (id 1025); everything else is only counted. An event
// reaches OnEvent only once the caller waits, since the caller holds the lock until then.
class SampleClient : public Client {
  public:
    using Client::Client;
    std::atomic<int> seen{0};
    void OnEvent(const sns_client_event_msg& event) override {
        std::lock_guard<std::mutex> guard(lock);
        ++seen;
        for (const auto& each : event.events()) {
            if (each.msg_id() != 1025) continue;
            status = 0;
            WakeLocked();
            return;
        }
    }
};

sns_client_request_msg Parse(const std::string& bytes) {
    sns_client_request_msg request;
    EXPECT_TRUE(request.ParseFromString(bytes));
    EXPECT_EQ(SensorUid(request.suid()), kSensor);
    EXPECT_EQ(request.susp_config().client_proc_type(), SNS_STD_CLIENT_PROCESSOR_APSS);
    EXPECT_EQ(request.susp_config().delivery_type(), SNS_CLIENT_DELIVERY_WAKEUP);
    return request;
}

TEST(SscClientBuilders, ConfigRequestsByRate) {
    struct Case {
        float rate;
        uint32_t msgId;
        float sampleRate;
    };
    const Case cases[] = {
            {50.0f, 513, 50.0f}, {0.0f, 514, 0.0f}, {-5.0f, 514, 0.0f}, {NAN, 514, NAN}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.rate);
        for (bool passive : {false, true}) {
            sns_client_request_msg request =
                    Parse(Client::MakeConfigRequest(kSensor, c.rate, passive));
            EXPECT_EQ(request.msg_id(), c.msgId);
            EXPECT_EQ(request.request().is_passive(), passive);
            sns_std_sensor_config config;
            ASSERT_TRUE(config.ParseFromString(request.request().payload()));
            if (std::isnan(c.sampleRate)) {
                EXPECT_TRUE(std::isnan(config.sample_rate()));
            } else {
                EXPECT_EQ(config.sample_rate(), c.sampleRate);
            }
        }
    }
}

TEST(SscClientBuilders, OtherRequests) {
    sns_client_request_msg base = Client::MakeRequest(kSensor);
    EXPECT_EQ(SensorUid(base.suid()), kSensor);
    EXPECT_FALSE(base.has_msg_id());
    EXPECT_FALSE(base.has_request());

    sns_client_request_msg disable = Parse(Client::MakeDisableRequest(kSensor));
    EXPECT_EQ(disable.msg_id(), 10u);
    EXPECT_TRUE(disable.has_request());
    EXPECT_FALSE(disable.request().has_payload());

    sns_client_request_msg test = Parse(Client::MakeFactoryTestRequest(kSensor));
    EXPECT_EQ(test.msg_id(), 515u);
    sns_physical_sensor_test_config testConfig;
    ASSERT_TRUE(testConfig.ParseFromString(test.request().payload()));
    EXPECT_EQ(testConfig.test_type(), SNS_PHYSICAL_SENSOR_TEST_TYPE_FACTORY);

    const SensorUid target(7, 8);
    sns_client_request_msg resample =
            Parse(Client::MakeResamplerConfigRequest(kSensor, target, 25.0f));
    EXPECT_EQ(resample.msg_id(), 512u);
    sns_resampler_config resampler;
    ASSERT_TRUE(resampler.ParseFromString(resample.request().payload()));
    EXPECT_EQ(SensorUid(resampler.sensor_uid()), target);
    EXPECT_EQ(resampler.resampled_rate(), 25.0f);
    EXPECT_EQ(resampler.rate_type(), SNS_RESAMPLER_RATE_FIXED);
    EXPECT_TRUE(resampler.filter());
}

class SscClientTest : public SimTest {};

TEST_F(SscClientTest, TimesOutAtOnceOrAfterTheFullTimeOut) {
    SampleClient client(mConnection.get());
    auto start = std::chrono::steady_clock::now();
    // Nothing is sent and nothing wakes it: the whole second passes.
    EXPECT_EQ(client.SendRequestsAndWait({}, 1), -ETIMEDOUT);
    EXPECT_GE(std::chrono::steady_clock::now() - start, 1s);
    EXPECT_EQ(mSim.requestCount(), 0u);

    // A time-out of 0 gives up right after the send.
    std::vector<sns_client_resp_msg_v01> responses(5);
    EXPECT_EQ(client.SendRequestsAndWait({Client::MakeDisableRequest(kSensor)}, 0, &responses),
              -ETIMEDOUT);
    EXPECT_EQ(mSim.requestCount(), 1u);
    ASSERT_EQ(responses.size(), 1u);
    EXPECT_EQ(responses[0].client_id_valid, 1);
}

TEST_F(SscClientTest, WakesOnTheAwaitedEvent) {
    SampleClient client(mConnection.get());
    auto wait = std::async(std::launch::async, [&] { return client.SendRequestsAndWait({}, 10); });
    // Registered before it waits; the event is held up in OnEvent until the caller waits.
    ASSERT_TRUE(WaitFor([&] {
        return mSim.sendEvent(sensorcore_sim::MakeEvent({1, 2}, 1025, "")) == 1 &&
               wait.wait_for(10ms) == std::future_status::ready;
    }));
    EXPECT_EQ(wait.get(), 0);
}

// Holds up the first event it is given, before it takes the client's lock, until released.
class HeldSampleClient : public SampleClient {
  public:
    using SampleClient::SampleClient;
    void OnEvent(const sns_client_event_msg& event) override {
        if (!held.exchange(true)) released.wait();
        SampleClient::OnEvent(event);
    }
    std::atomic<bool> held{false};
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
};

// Whether thread |tid| of this process sleeps (waits on a lock, here).
bool Sleeping(pid_t tid) {
    std::ifstream stat("/proc/self/task/" + std::to_string(tid) + "/stat");
    std::string line;
    std::getline(stat, line);
    const size_t end = line.rfind(')');
    return end != std::string::npos && line.size() > end + 2 && line[end + 2] == 'S';
}

// An event that arrives after the client registered but before its requests go out answers
// nothing: the wait goes on. The event is held in the client (the connection's client lock with
// it) until the caller is blocked registering, so it lands in exactly that gap.
TEST_F(SscClientTest, AnEventBeforeTheRequestsIsNotTheAnswer) {
    HeldSampleClient client(mConnection.get());
    mConnection->RegisterClient(&client);
    auto unregister =
            android::base::make_scope_guard([&] { mConnection->UnregisterClient(&client); });
    std::once_flag once;
    auto letGo = [&] { std::call_once(once, [&] { client.release.set_value(); }); };
    // Once a request was answered, the one client the simulator has is this connection (the
    // service wait's probe has gone), so the event reaches it exactly once.
    ASSERT_EQ(mConnection->SendRequest(Client::MakeDisableRequest(kSensor)), 0);
    ASSERT_TRUE(WaitFor([&] { return mSim.clients().size() == 1; }));
    ASSERT_EQ(mSim.sendEvent(sensorcore_sim::MakeEvent({1, 2}, 1025, "stale")), 1);
    ASSERT_TRUE(WaitFor([&] { return client.held.load(); }));

    std::atomic<pid_t> caller{0};
    auto wait = std::async(std::launch::async, [&] {
        caller = gettid();
        return client.SendRequestsAndWait({}, 1);
    });
    // Gone before |wait|, whose end needs the held event let go.
    auto atExit = android::base::make_scope_guard(letGo);
    ASSERT_TRUE(WaitFor([&] { return caller != 0 && Sleeping(caller); }));
    letGo();
    EXPECT_EQ(wait.get(), -ETIMEDOUT);
    EXPECT_EQ(client.seen, 1);
}

TEST_F(SscClientTest, StopsAtTheFirstFailedSend) {
    SampleClient client(mConnection.get());
    const std::string good = Client::MakeDisableRequest(kSensor);
    sns_client_request_msg big = Client::MakeRequest(kSensor);
    big.mutable_request()->set_payload(std::string(1001, 'x'));
    std::vector<sns_client_resp_msg_v01> responses;
    EXPECT_EQ(client.SendRequestsAndWait({good, big.SerializeAsString(), good}, 10, &responses),
              -EINVAL);
    ASSERT_EQ(responses.size(), 2u);
    EXPECT_EQ(responses[0].client_id_valid, 1);  // answered
    EXPECT_EQ(responses[1].client_id_valid, 0);  // never sent
    EXPECT_EQ(mSim.requestCount(), 1u);

    // SendRequests alone appends without clearing.
    EXPECT_EQ(client.SendRequests({good}, &responses), 0);
    EXPECT_EQ(responses.size(), 3u);
}

TEST_F(SscClientTest, AReconnectionOrALossEndsTheWait) {
    SampleClient client(mConnection.get());
    // A lookup, whose answer the client sees (and ignores) once it waits.
    sns_client_request_msg lookup = Client::MakeRequest(
            {sensorcore_sim::LookupSensorSuid().low, sensorcore_sim::LookupSensorSuid().high});
    lookup.set_msg_id(512);
    sns_suid_req query;
    query.set_data_type("accel");
    lookup.mutable_request()->set_payload(query.SerializeAsString());
    const std::string request = lookup.SerializeAsString();

    auto wait = std::async(std::launch::async,
                           [&] { return client.SendRequestsAndWait({request}, 10); });
    ASSERT_TRUE(WaitFor([&] { return client.seen == 1; }));
    mSim.dropClients();
    EXPECT_EQ(wait.get(), -EAGAIN);

    // The service goes for good: the reconnection fails and the connection is lost.
    wait = std::async(std::launch::async,
                      [&] { return client.SendRequestsAndWait({request}, 10); });
    ASSERT_TRUE(WaitFor([&] { return client.seen == 2; }));
    ASSERT_EQ(mSim.setServiceUp(false), 0);
    EXPECT_EQ(wait.get(), -EPIPE);
    // Every later exchange fails at the send.
    EXPECT_EQ(client.SendRequestsAndWait({request}, 10), -EPIPE);
}

}  // namespace
}  // namespace ssc
