#include "ssc/SuidUtil.h"

#include <errno.h>

#include "ssc/Log.h"

namespace ssc {

namespace {

constexpr int kLookupTimeoutSeconds = 5;

}  // namespace

std::string SensorUid::str() const {
    char text[37];
    snprintf(text, sizeof(text), "%08lx-%04lx-%04lx-%04lx-%012lx",
             static_cast<unsigned long>(high >> 32),
             static_cast<unsigned long>((high >> 16) & 0xffff),
             static_cast<unsigned long>(high & 0xffff), static_cast<unsigned long>(low >> 48),
             static_cast<unsigned long>(low & 0xffffffffffffull));
    return text;
}

SensorUid SuidUtil::LookupSensorUid() {
    sns_suid_sensor defaults;
    return SensorUid(defaults.suid_low(), defaults.suid_high());
}

int SuidUtil::Lookup(const std::string& datatype, std::vector<SensorUid>* suids) {
    sns_suid_req query;
    query.set_data_type(datatype);
    query.set_register_updates(false);
    query.set_default_only(false);
    sns_client_request_msg request = MakeRequest(LookupSensorUid());
    request.set_msg_id(SNS_SUID_MSGID_SNS_SUID_REQ);
    request.mutable_request()->set_payload(query.SerializeAsString());

    log(LOG_LEVEL_DEBUG, "Looking up sensor '%s'", datatype.c_str());
    int result = SendRequestsAndWait({request.SerializeAsString()}, kLookupTimeoutSeconds);
    if (result == -ETIMEDOUT) log(LOG_LEVEL_ERROR, "Timed out waiting for SUID event");
    if (result != 0) return result;
    if (suids != nullptr) {
        suids->clear();
        std::lock_guard<std::mutex> guard(lock);
        for (const sns_std_suid& each : event.suid()) {
            suids->emplace_back(each);
            log(LOG_LEVEL_DEBUG, "Found SUID %s", suids->back().str().c_str());
        }
    }
    return 0;
}

void SuidUtil::OnEvent(const sns_client_event_msg& message) {
    std::lock_guard<std::mutex> guard(lock);
    status = 0;
    for (const sns_client_event_msg::sns_client_event& each : message.events()) {
        if (each.msg_id() != SNS_SUID_MSGID_SNS_SUID_EVENT) continue;
        if (!event.ParseFromString(each.payload())) {
            log(LOG_LEVEL_ERROR, "Received malformed SUID event");
            status = kMalformedEvent;
        }
        if (event.suid_size() > 0) {
            WakeLocked();
            return;
        }
        log(LOG_LEVEL_WARN, "Received empty SUID event");
    }
}

}  // namespace ssc
