#include "ssc/Client.h"

#include <errno.h>

#include <chrono>
#include <cmath>

#include "sns_std_sensor.pb.h"

namespace ssc {

namespace {

// The std request's payload is the sensor's own message, serialized first.
std::string WithPayload(sns_client_request_msg request, uint32_t msg_id,
                        const std::string& payload) {
    request.set_msg_id(msg_id);
    request.mutable_request()->set_payload(payload);
    return request.SerializeAsString();
}

}  // namespace

Client::Client(Connection* client_connection) : connection(client_connection) {}

Client::~Client() {}

sns_client_request_msg Client::MakeRequest(const SensorUid& suid) {
    sns_client_request_msg request;
    suid.CopyTo(request.mutable_suid());
    request.mutable_susp_config()->set_client_proc_type(SNS_STD_CLIENT_PROCESSOR_APSS);
    request.mutable_susp_config()->set_delivery_type(SNS_CLIENT_DELIVERY_WAKEUP);
    return request;
}

std::string Client::MakeConfigRequest(const SensorUid& suid, float rate, bool passive) {
    sns_client_request_msg request = MakeRequest(suid);
    sns_std_sensor_config config;
    // The larger of the rate and 0 as the processor's maximum gives it: a NaN rate stays NaN.
    config.set_sample_rate(rate > 0.0f || std::isnan(rate) ? rate : 0.0f);
    request.mutable_request()->set_is_passive(passive);
    return WithPayload(request,
                       rate > 0.0f
                               ? static_cast<uint32_t>(SNS_STD_SENSOR_MSGID_SNS_STD_SENSOR_CONFIG)
                               : static_cast<uint32_t>(SNS_STD_MSGID_SNS_STD_ON_CHANGE_CONFIG),
                       config.SerializeAsString());
}

std::string Client::MakeDisableRequest(const SensorUid& suid) {
    sns_client_request_msg request = MakeRequest(suid);
    request.set_msg_id(SNS_CLIENT_MSGID_SNS_CLIENT_DISABLE_REQ);
    request.mutable_request();
    return request.SerializeAsString();
}

std::string Client::MakeFactoryTestRequest(const SensorUid& suid) {
    sns_physical_sensor_test_config test;
    test.set_test_type(SNS_PHYSICAL_SENSOR_TEST_TYPE_FACTORY);
    return WithPayload(MakeRequest(suid),
                       SNS_PHYSICAL_SENSOR_TEST_MSGID_SNS_PHYSICAL_SENSOR_TEST_CONFIG,
                       test.SerializeAsString());
}

std::string Client::MakeResamplerConfigRequest(const SensorUid& resampler, const SensorUid& target,
                                               float rate) {
    sns_resampler_config config;
    target.CopyTo(config.mutable_sensor_uid());
    config.set_resampled_rate(rate);
    config.set_rate_type(SNS_RESAMPLER_RATE_FIXED);
    config.set_filter(true);
    return WithPayload(MakeRequest(resampler), SNS_RESAMPLER_MSGID_SNS_RESAMPLER_CONFIG,
                       config.SerializeAsString());
}

int Client::SendRequest(const std::string& request, sns_client_resp_msg_v01* response) {
    return connection->SendRequest(request, response);
}

int Client::SendRequests(const std::vector<std::string>& requests,
                         std::vector<sns_client_resp_msg_v01>* responses) {
    for (const std::string& request : requests) {
        sns_client_resp_msg_v01* response = nullptr;
        if (responses != nullptr) {
            responses->push_back(sns_client_resp_msg_v01{});
            response = &responses->back();
        }
        int result = SendRequest(request, response);
        if (result != 0) return result;
    }
    return 0;
}

int Client::SendRequestsAndWait(const std::vector<std::string>& requests, int timeout,
                                std::vector<sns_client_resp_msg_v01>* responses) {
    if (responses != nullptr) {
        responses->clear();
        responses->reserve(requests.size());
    }
    connection->RegisterClient(this);
    int result;
    {
        // Held from before the first send until the wait, so an answer that comes back at once
        // is held up in OnEvent (which takes |lock|) and cannot be missed.
        std::unique_lock<std::mutex> guard(lock);
        android::base::ScopedLockAssertion locked(lock);
        // Reset only now: an event that came in since the registration is not an answer to
        // these requests.
        woken = false;
        result = SendRequests(requests, responses);
        if (result == 0) {
            if (timeout <= 0 || !cond.wait_for(guard, std::chrono::seconds(timeout),
                                               [this]() REQUIRES(lock) { return woken; })) {
                result = -ETIMEDOUT;
            } else {
                result = status;
            }
        }
    }
    connection->UnregisterClient(this);
    return result;
}

void Client::WakeLocked() {
    woken = true;
    cond.notify_all();
}

void Client::OnReconnect() {
    std::lock_guard<std::mutex> guard(lock);
    status = -EAGAIN;
    WakeLocked();
}

void Client::OnDisconnect() {
    std::lock_guard<std::mutex> guard(lock);
    status = -EPIPE;
    WakeLocked();
}

}  // namespace ssc
