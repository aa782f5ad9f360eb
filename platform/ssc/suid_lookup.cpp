#include "libssc/suid_lookup.h"

#include <android-base/logging.h>

#include "libssc/ssc_connection.h"
#include "sns_client.pb.h"
#include "sns_std.pb.h"
#include "sns_suid.pb.h"

suid_lookup::suid_lookup(suid_event_cb cb)
    : mCallback(std::move(cb)),
      mConnection(std::make_unique<ssc_connection>(
              [this](const uint8_t* data, size_t size) { handle_event(data, size); })) {}

suid_lookup::~suid_lookup() = default;

void suid_lookup::request_suid(const std::string& datatype, bool default_only) {
    sns_suid_req query;
    query.set_data_type(datatype);
    query.set_register_updates(false);
    query.set_default_only(default_only);

    const sns_suid_sensor lookupSensor;
    sns_client_request_msg request;
    request.mutable_suid()->set_suid_low(lookupSensor.suid_low());
    request.mutable_suid()->set_suid_high(lookupSensor.suid_high());
    request.set_msg_id(SNS_SUID_MSGID_SNS_SUID_REQ);
    request.mutable_susp_config()->set_client_proc_type(SNS_STD_CLIENT_PROCESSOR_APSS);
    request.mutable_susp_config()->set_delivery_type(SNS_CLIENT_DELIVERY_WAKEUP);
    request.mutable_request()->set_payload(query.SerializeAsString());
    mConnection->send_request(request.SerializeAsString(), false);
}

void suid_lookup::handle_event(const uint8_t* data, size_t size) {
    sns_client_event_msg message;
    if (!message.ParseFromArray(data, static_cast<int>(size))) {
        LOG(WARNING) << "dropping an event message that does not parse";
        return;
    }
    for (const auto& event : message.events()) {
        if (event.msg_id() != SNS_SUID_MSGID_SNS_SUID_EVENT) continue;
        sns_suid_event answer;
        if (!answer.ParseFromString(event.payload())) {
            LOG(WARNING) << "dropping a SUID event that does not parse";
            continue;
        }
        std::vector<sensor_uid> suids;
        for (const auto& suid : answer.suid())
            suids.emplace_back(suid.suid_low(), suid.suid_high());
        mCallback(answer.data_type(), suids);
    }
}
