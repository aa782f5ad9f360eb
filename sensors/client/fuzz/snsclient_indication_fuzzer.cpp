// Feeds arbitrary bytes to the client library as the sensor core's service could send them: the
// QMI decode of a report (0x21) or jumbo report (0x22) indication, the parse of its event message
// and the hand-off, on the connection's worker, to the library's own clients (lookup, attributes,
// registry), whose handlers parse the event payloads. What a program then reads out of an
// attribute event or a registry group goes through the accessors and the group helpers.
//
// Each input picks one of three shapes, each reaching one layer deeper: raw indication bytes;
// arbitrary event bytes in a well-formed indication; a well-formed event message whose events
// carry arbitrary payloads under the message ids the clients look for.

#include <fuzzer/FuzzedDataProvider.h>
#include <google/protobuf/stubs/logging.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <condition_variable>
#include <initializer_list>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "sns_registry.pb.h"
#include "sns_std.pb.h"
#include "ssc/AttrUtil.h"
#include "ssc/Connection.h"
#include "ssc/Log.h"
#include "ssc/RegistryUtil.h"
#include "ssc/SuidUtil.h"
#include "ssc/sns_client_qmi_v01.h"

namespace {

// The message ids the library's clients act on: SUID event, attribute event, registry read
// event, registry write event (the same id as the SUID event), error event, a sample.
const uint32_t kEventIds[] = {768, 128, 514, 130, 1025};

// |event| in a well-formed indication of kind |msgId|; empty when it does not fit.
std::string Indication(unsigned msgId, uint64_t clientId, const std::string& event) {
    // Both kinds share the jumbo layout; a report's structure is its first part.
    static auto* structure = new sns_client_jumbo_report_ind_msg_v01;
    const bool report = msgId == SNS_CLIENT_REPORT_IND_V01;
    if (event.size() >
        (report ? SNS_CLIENT_REPORT_LEN_MAX_V01 : SNS_CLIENT_JUMBO_REPORT_LEN_MAX_V01)) {
        return "";
    }
    structure->client_id = clientId;
    structure->payload_len = static_cast<uint32_t>(event.size());
    memcpy(structure->payload, event.data(), event.size());
    // Two TLVs: the client id, and the payload after its 16-bit count.
    std::string encoded(3 + 8 + 3 + 2 + event.size(), '\0');
    uint32_t length = 0;
    if (qmi_idl_message_encode(SNS_CLIENT_SVC_get_service_object_v01(), QMI_IDL_INDICATION, msgId,
                               structure,
                               report ? sizeof(sns_client_report_ind_msg_v01)
                                      : sizeof(sns_client_jumbo_report_ind_msg_v01),
                               encoded.data(), encoded.size(), &length) != QMI_NO_ERR ||
        length != encoded.size()) {
        abort();  // a well-formed structure always encodes, to exactly this size
    }
    return encoded;
}

// An event message built from the input: a SUID and up to four events with payloads of its own.
std::string EventMessage(FuzzedDataProvider& input) {
    sns_client_event_msg message;
    message.mutable_suid()->set_suid_low(input.ConsumeIntegral<uint64_t>());
    message.mutable_suid()->set_suid_high(input.ConsumeIntegral<uint64_t>());
    const int count = input.ConsumeIntegralInRange(0, 4);
    for (int i = 0; i < count; ++i) {
        auto* event = message.add_events();
        event->set_msg_id(input.ConsumeBool() ? input.PickValueInArray(kEventIds)
                                              : input.ConsumeIntegral<uint32_t>());
        event->set_timestamp(input.ConsumeIntegral<uint64_t>());
        event->set_payload(input.ConsumeRandomLengthString(input.remaining_bytes()));
    }
    return message.SerializeAsString();
}

// What a program reads out of an attribute event: every accessor, with and without an output.
void ReadAttributes(const sns_std_attr_event& event) {
    using A = ssc::AttrUtil;
    std::string text;
    bool flag;
    int64_t number;
    int32_t index;
    float value;
    A::Range range;
    std::vector<std::string> texts;
    std::vector<float> values;
    std::vector<int64_t> numbers;
    std::vector<A::Range> ranges;
    sns_std_sensor_stream_type stream;
    sns_std_sensor_rigid_body_type body;
    sns_std_attr_value raw;
    for (int id = 0; id <= 26; ++id) {
        A::GetAttribute(event, static_cast<sns_std_sensor_attr_id>(id), &raw);
    }
    for (const bool out : {false, true}) {
        A::GetName(event, out ? &text : nullptr);
        A::GetVendor(event, out ? &text : nullptr);
        A::GetDatatype(event, out ? &text : nullptr);
        A::GetAvailable(event, out ? &flag : nullptr);
        A::GetVersion(event, out ? &number : nullptr);
        A::GetApi(event, out ? &texts : nullptr);
        A::GetRates(event, out ? &values : nullptr);
        A::GetResolutions(event, out ? &values : nullptr);
        A::GetFifoSize(event, out ? &number : nullptr);
        A::GetActiveCurrent(event, out ? &numbers : nullptr);
        A::GetSleepCurrent(event, out ? &number : nullptr);
        A::GetRanges(event, out ? &ranges : nullptr);
        A::GetOpModes(event, out ? &texts : nullptr);
        A::GetDri(event, out ? &flag : nullptr);
        A::GetStreamSync(event, out ? &flag : nullptr);
        A::GetEventSize(event, out ? &number : nullptr);
        A::GetStreamType(event, out ? &stream : nullptr);
        A::GetDynamic(event, out ? &flag : nullptr);
        A::GetSensorIndex(event, out ? &index : nullptr);
        A::GetRigidBody(event, out ? &body : nullptr);
        A::GetPlacement(event, out ? &values : nullptr);
        A::GetPhysicalSensor(event, out ? &flag : nullptr);
        A::GetPhysicalSensorTests(event, out ? &numbers : nullptr);
        A::GetSelectedResolution(event, out ? &value : nullptr);
        A::GetSelectedRange(event, out ? &range : nullptr);
        A::GetAdditionalLowLatencyRates(event, out ? &values : nullptr);
        A::GetPassiveRequest(event, out ? &flag : nullptr);
        A::GetDisplayName(event, out ? &text : nullptr);
    }
}

// What a program does with a group it read: print it, read its floats, find and version items.
void UseGroup(sns_registry_data data) {
    using R = ssc::RegistryUtil;
    R::DumpData(data);
    R::GetRegistryVector(data);
    R::GetRegistryMatrix(data, false);
    R::GetRegistryMatrix(data, true);
    R::CompareData(data, data);
    if (data.items_size() > 0) {
        R::FindDataItem(data.items(0).name(), &data);
        R::GetIncrementedDataItem(data.items(0).name(), &data);
    }
    R::CreateRegistryVector({1.0f, 2.0f}, &data);
    R::CreateRegistryMatrix({1.0f, 2.0f, 3.0f}, &data);
}

// Follows each input on the connection's worker: its own event, recognised by its SUID and a
// sequence number, says everything queued before it has been handed off. (An input that forged
// both would only end one wait early; the worker still runs everything in order.)
class DrainMarker : public ssc::Connection::IClient {
  public:
    static constexpr uint64_t kSuidLow = 0x6d61726b65720000;
    static constexpr uint64_t kSuidHigh = 0x647261696e000000;

    void OnEvent(const sns_client_event_msg& event) override {
        if (event.suid().suid_low() != kSuidLow || event.suid().suid_high() != kSuidHigh ||
            event.events_size() != 1) {
            return;
        }
        std::lock_guard<std::mutex> guard(mLock);
        mReached = event.events(0).timestamp();
        mCond.notify_all();
    }
    // Queues the marker after whatever |connection| has queued and waits for it.
    void Drain(ssc::Connection* connection) {
        const uint64_t sequence = ++mSent;
        sns_client_event_msg marker;
        marker.mutable_suid()->set_suid_low(kSuidLow);
        marker.mutable_suid()->set_suid_high(kSuidHigh);
        auto* each = marker.add_events();
        each->set_msg_id(0);
        each->set_timestamp(sequence);
        std::string indication =
                Indication(SNS_CLIENT_REPORT_IND_V01, 0, marker.SerializeAsString());
        ssc::Connection::IndCallback(nullptr, SNS_CLIENT_REPORT_IND_V01, indication.data(),
                                     indication.size(), connection);
        std::unique_lock<std::mutex> guard(mLock);
        mCond.wait(guard, [&] { return mReached == sequence; });
    }

  private:
    uint64_t mSent = 0;
    std::mutex mLock;
    std::condition_variable mCond;
    uint64_t mReached = 0;
};

// One connection (not connected: indications are handed to it directly) with the library's
// clients registered, for the whole run: a worker thread per input would cost more than the
// input itself.
struct Session {
    Session() {
        for (ssc::Connection::IClient* client : std::initializer_list<ssc::Connection::IClient*>{
                     &lookup, &attributes, &registry, &marker}) {
            connection.RegisterClient(client);
        }
    }
    void Drain() { marker.Drain(&connection); }

    ssc::Connection connection;
    ssc::SuidUtil lookup{&connection};
    ssc::AttrUtil attributes{&connection};
    ssc::RegistryUtil registry{&connection};
    DrainMarker marker;
};

// Never destroyed: libFuzzer may end the process from any thread.
Session& TheSession() {
    static Session* session = new Session();
    return *session;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    // Every message is formatted (the level that prints all of them), into nothing.
    if (freopen("/dev/null", "w", stdout) == nullptr) abort();
    // The parser's own complaints about required fields, on standard error, likewise.
    google::protobuf::SetLogHandler(nullptr);
    ssc::setLogLevel(ssc::LOG_LEVEL_VERBOSE);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzedDataProvider input(data, size);
    const int shape = input.ConsumeIntegralInRange(0, 2);
    unsigned msgId;
    std::string indication;
    std::string event;
    if (shape == 0) {
        msgId = input.ConsumeBool() ? input.ConsumeIntegral<uint16_t>()
                                    : input.PickValueInArray({SNS_CLIENT_REPORT_IND_V01,
                                                              SNS_CLIENT_JUMBO_REPORT_IND_V01});
        indication = input.ConsumeRemainingBytesAsString();
    } else {
        const bool report = input.ConsumeBool();
        const uint64_t clientId = input.ConsumeIntegral<uint64_t>();
        event = shape == 1 ? input.ConsumeRemainingBytesAsString() : EventMessage(input);
        msgId = report && event.size() <= SNS_CLIENT_REPORT_LEN_MAX_V01
                        ? SNS_CLIENT_REPORT_IND_V01
                        : SNS_CLIENT_JUMBO_REPORT_IND_V01;
        indication = Indication(msgId, clientId, event);
        if (indication.empty()) return 0;
    }

    Session& session = TheSession();
    ssc::Connection::IndCallback(nullptr, msgId, indication.data(), indication.size(),
                                 &session.connection);
    session.Drain();

    sns_client_event_msg message;
    if (!event.empty() && message.ParseFromString(event)) {
        for (const auto& each : message.events()) {
            sns_std_attr_event attributeEvent;
            if (attributeEvent.ParseFromString(each.payload())) ReadAttributes(attributeEvent);
            sns_registry_read_event readEvent;
            if (readEvent.ParseFromString(each.payload())) UseGroup(readEvent.data());
        }
    }
    return 0;
}
