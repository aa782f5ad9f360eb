#include "ssc/AttrUtil.h"

#include <errno.h>

#include "ssc/Log.h"

namespace ssc {

namespace {

constexpr int kAttributeTimeoutSeconds = 10;

using Item = sns_std_attr_value::data;

const sns_std_attr* Find(const sns_std_attr_event& event, int id) {
    for (const sns_std_attr& attribute : event.attributes()) {
        if (attribute.attr_id() == id) return &attribute;
    }
    return nullptr;
}

// The item kinds the accessors read.
bool IsString(const Item& item) {
    return item.value_case() == Item::kStr;
}
bool IsFloat(const Item& item) {
    return item.value_case() == Item::kFlt;
}
bool IsInteger(const Item& item) {
    return item.value_case() == Item::kSint;
}
bool IsBoolean(const Item& item) {
    return item.value_case() == Item::kBoolean;
}
// A subtype of exactly two floats: (minimum, maximum).
bool IsRange(const Item& item) {
    return item.value_case() == Item::kSubtype && item.subtype().values_size() == 2 &&
           IsFloat(item.subtype().values(0)) && IsFloat(item.subtype().values(1));
}

std::string ToString(const Item& item) {
    return item.str();
}
float ToFloat(const Item& item) {
    return item.flt();
}
int64_t ToInteger(const Item& item) {
    return item.sint();
}
bool ToBoolean(const Item& item) {
    return item.boolean();
}
AttrUtil::Range ToRange(const Item& item) {
    return {item.subtype().values(0).flt(), item.subtype().values(1).flt()};
}

template <typename Out, typename Convert>
int GetSingle(const sns_std_attr_event& event, int id, const char* name,
              bool (*isKind)(const Item&), Convert convert, Out* out) {
    const sns_std_attr* attribute = Find(event, id);
    if (attribute == nullptr) return -ENOENT;
    const auto& items = attribute->value().values();
    if (items.empty()) return -EINVAL;
    if (items.size() > 1) log(LOG_LEVEL_WARN, "Found multiple values for %s attribute", name);
    if (!isKind(items[0])) return kMalformedEvent;
    if (out != nullptr) *out = static_cast<Out>(convert(items[0]));
    return 0;
}

template <typename Out, typename Convert>
int GetList(const sns_std_attr_event& event, int id, bool (*isKind)(const Item&), Convert convert,
            std::vector<Out>* out) {
    if (out != nullptr) out->clear();
    const sns_std_attr* attribute = Find(event, id);
    if (attribute == nullptr) return -ENOENT;
    for (const Item& item : attribute->value().values()) {
        if (!isKind(item)) return kMalformedEvent;
        if (out != nullptr) out->push_back(convert(item));
    }
    return 0;
}

}  // namespace

int AttrUtil::LoadAttributes(const SensorUid& suid, sns_std_attr_event* out) {
    sns_std_attr_req query;
    query.set_register_updates(false);
    sns_client_request_msg request = MakeRequest(suid);
    request.set_msg_id(SNS_STD_MSGID_SNS_STD_ATTR_REQ);
    request.mutable_request()->set_payload(query.SerializeAsString());
    int result = SendRequestsAndWait({request.SerializeAsString()}, kAttributeTimeoutSeconds);
    if (result == -ETIMEDOUT) {
        log(LOG_LEVEL_ERROR, "Timed out waiting for attribute event");
    } else if (result == 0 && out != nullptr) {
        std::lock_guard<std::mutex> guard(lock);
        *out = event;
    }
    return result;
}

void AttrUtil::OnEvent(const sns_client_event_msg& message) {
    std::lock_guard<std::mutex> guard(lock);
    for (const sns_client_event_msg::sns_client_event& each : message.events()) {
        if (each.msg_id() != SNS_STD_MSGID_SNS_STD_ATTR_EVENT) continue;
        if (event.ParseFromString(each.payload())) {
            status = 0;
        } else {
            log(LOG_LEVEL_ERROR, "Received malformed attribute event");
            status = kMalformedEvent;
        }
        WakeLocked();
        return;
    }
}

int AttrUtil::GetAttribute(const sns_std_attr_event& event, sns_std_sensor_attr_id id,
                           sns_std_attr_value* value) {
    const sns_std_attr* attribute = Find(event, id);
    if (attribute == nullptr) return -ENOENT;
    if (value != nullptr) *value = attribute->value();
    return 0;
}

int AttrUtil::GetName(const sns_std_attr_event& event, std::string* name) {
    return GetSingle(event, SNS_STD_SENSOR_ATTRID_NAME, "NAME", IsString, ToString, name);
}

int AttrUtil::GetVendor(const sns_std_attr_event& event, std::string* vendor) {
    return GetSingle(event, SNS_STD_SENSOR_ATTRID_VENDOR, "VENDOR", IsString, ToString, vendor);
}

int AttrUtil::GetDatatype(const sns_std_attr_event& event, std::string* datatype) {
    return GetSingle(event, SNS_STD_SENSOR_ATTRID_TYPE, "TYPE", IsString, ToString, datatype);
}

int AttrUtil::GetAvailable(const sns_std_attr_event& event, bool* available) {
    return GetSingle(event, SNS_STD_SENSOR_ATTRID_AVAILABLE, "AVAILABLE", IsBoolean, ToBoolean,
                     available);
}

int AttrUtil::GetVersion(const sns_std_attr_event& event, int64_t* version) {
    return GetSingle(event, SNS_STD_SENSOR_ATTRID_VERSION, "VERSION", IsInteger, ToInteger,
                     version);
}

int AttrUtil::GetApi(const sns_std_attr_event& event, std::vector<std::string>* apis) {
    int result = GetList(event, SNS_STD_SENSOR_ATTRID_API, IsString, ToString, apis);
    if (result == 0 && apis != nullptr && apis->empty()) return -EINVAL;
    return result;
}

int AttrUtil::GetRates(const sns_std_attr_event& event, std::vector<float>* rates) {
    return GetList(event, SNS_STD_SENSOR_ATTRID_RATES, IsFloat, ToFloat, rates);
}

int AttrUtil::GetResolutions(const sns_std_attr_event& event, std::vector<float>* resolutions) {
    return GetList(event, SNS_STD_SENSOR_ATTRID_RESOLUTIONS, IsFloat, ToFloat, resolutions);
}

int AttrUtil::GetFifoSize(const sns_std_attr_event& event, int64_t* size) {
    return GetSingle(event, SNS_STD_SENSOR_ATTRID_FIFO_SIZE, "FIFO_SIZE", IsInteger, ToInteger,
                     size);
}

int AttrUtil::GetActiveCurrent(const sns_std_attr_event& event, std::vector<int64_t>* currents) {
    return GetList(event, SNS_STD_SENSOR_ATTRID_ACTIVE_CURRENT, IsInteger, ToInteger, currents);
}

int AttrUtil::GetSleepCurrent(const sns_std_attr_event& event, int64_t* current) {
    return GetSingle(event, SNS_STD_SENSOR_ATTRID_SLEEP_CURRENT, "SLEEP_CURRENT", IsInteger,
                     ToInteger, current);
}

int AttrUtil::GetRanges(const sns_std_attr_event& event, std::vector<Range>* ranges) {
    return GetList(event, SNS_STD_SENSOR_ATTRID_RANGES, IsRange, ToRange, ranges);
}

int AttrUtil::GetOpModes(const sns_std_attr_event& event, std::vector<std::string>* modes) {
    return GetList(event, SNS_STD_SENSOR_ATTRID_OP_MODES, IsString, ToString, modes);
}

int AttrUtil::GetDri(const sns_std_attr_event& event, bool* dri) {
    return GetSingle(event, SNS_STD_SENSOR_ATTRID_DRI, "DRI", IsBoolean, ToBoolean, dri);
}

int AttrUtil::GetStreamSync(const sns_std_attr_event& event, bool* sync) {
    return GetSingle(event, SNS_STD_SENSOR_ATTRID_STREAM_SYNC, "STREAM_SYNC", IsBoolean, ToBoolean,
                     sync);
}

int AttrUtil::GetEventSize(const sns_std_attr_event& event, int64_t* size) {
    return GetSingle(event, SNS_STD_SENSOR_ATTRID_EVENT_SIZE, "EVENT_SIZE", IsInteger, ToInteger,
                     size);
}

int AttrUtil::GetStreamType(const sns_std_attr_event& event, sns_std_sensor_stream_type* type) {
    return GetSingle(event, SNS_STD_SENSOR_ATTRID_STREAM_TYPE, "STREAM_TYPE", IsInteger, ToInteger,
                     type);
}

int AttrUtil::GetDynamic(const sns_std_attr_event& event, bool* dynamic) {
    return GetSingle(event, SNS_STD_SENSOR_ATTRID_DYNAMIC, "DYNAMIC", IsBoolean, ToBoolean,
                     dynamic);
}

int AttrUtil::GetSensorIndex(const sns_std_attr_event& event, int32_t* index) {
    return GetSingle(event, SNS_STD_SENSOR_ATTRID_HW_ID, "HW_ID", IsInteger, ToInteger, index);
}

int AttrUtil::GetRigidBody(const sns_std_attr_event& event, sns_std_sensor_rigid_body_type* body) {
    return GetSingle(event, SNS_STD_SENSOR_ATTRID_RIGID_BODY, "RIGID_BODY", IsInteger, ToInteger,
                     body);
}

int AttrUtil::GetPlacement(const sns_std_attr_event& event, std::vector<float>* placement) {
    int result = GetList(event, SNS_STD_SENSOR_ATTRID_PLACEMENT, IsFloat, ToFloat, placement);
    if (result == 0 && placement != nullptr && placement->size() != 12) return -EINVAL;
    return result;
}

int AttrUtil::GetPhysicalSensor(const sns_std_attr_event& event, bool* physical) {
    return GetSingle(event, SNS_STD_SENSOR_ATTRID_PHYSICAL_SENSOR, "PHYSICAL_SENSOR", IsBoolean,
                     ToBoolean, physical);
}

int AttrUtil::GetPhysicalSensorTests(const sns_std_attr_event& event, std::vector<int64_t>* tests) {
    return GetList(event, SNS_STD_SENSOR_ATTRID_PHYSICAL_SENSOR_TESTS, IsInteger, ToInteger, tests);
}

int AttrUtil::GetSelectedResolution(const sns_std_attr_event& event, float* resolution) {
    return GetSingle(event, SNS_STD_SENSOR_ATTRID_SELECTED_RESOLUTION, "SELECTED_RESOLUTION",
                     IsFloat, ToFloat, resolution);
}

int AttrUtil::GetSelectedRange(const sns_std_attr_event& event, Range* range) {
    return GetSingle(event, SNS_STD_SENSOR_ATTRID_SELECTED_RANGE, "SELECTED_RANGE", IsRange,
                     ToRange, range);
}

int AttrUtil::GetAdditionalLowLatencyRates(const sns_std_attr_event& event,
                                           std::vector<float>* rates) {
    return GetList(event, SNS_STD_SENSOR_ATTRID_ADDITIONAL_LOW_LATENCY_RATES, IsFloat, ToFloat,
                   rates);
}

int AttrUtil::GetPassiveRequest(const sns_std_attr_event& event, bool* passive) {
    return GetSingle(event, SNS_STD_SENSOR_ATTRID_PASSIVE_REQUEST, "PASSIVE_REQUEST", IsBoolean,
                     ToBoolean, passive);
}

int AttrUtil::GetDisplayName(const sns_std_attr_event& event, std::string* name) {
    return GetSingle(event, SNS_STD_SENSOR_ATTRID_DISPLAY_NAME, "DISPLAY_NAME", IsString, ToString,
                     name);
}

}  // namespace ssc
