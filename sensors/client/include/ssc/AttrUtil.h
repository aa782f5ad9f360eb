/*
 * Reads the attributes a sensor publishes (its name, vendor, data type, rates, ranges, ...) and
 * extracts single attributes from them in typed form.
 *
 * Every accessor takes the attribute event and an output that may be null (the call then only
 * checks) and returns 0 (found, of the right kind; the output is filled), -2 (no attribute with
 * that id), -22 (a single value without item, or a list failing the accessor's own check) or
 * kMalformedEvent (an item of the wrong kind). A single-value attribute with several items gives
 * its first one, with a warning. A list accessor empties its output first.
 */
#pragma once

#include <stdint.h>

#include <string>
#include <utility>
#include <vector>

#include "sns_std.pb.h"
#include "sns_std_sensor.pb.h"
#include "ssc/Client.h"

namespace ssc {

class AttrUtil : public Client {
  public:
    // (minimum, maximum)
    using Range = std::pair<float, float>;

    explicit AttrUtil(Connection* connection) : Client(connection) {}

    // Asks |suid| for its attributes and waits up to 10 s; the event is copied into |event| when
    // given. 0, -110, or the code of the exchange.
    int LoadAttributes(const SensorUid& suid, sns_std_attr_event* event = nullptr);
    void OnEvent(const sns_client_event_msg& event) override;

    // The value of the first attribute with |id| (an attribute without value gives an empty
    // one); 0 or -2.
    static int GetAttribute(const sns_std_attr_event& event, sns_std_sensor_attr_id id,
                            sns_std_attr_value* value = nullptr);

    static int GetName(const sns_std_attr_event& event, std::string* name);
    static int GetVendor(const sns_std_attr_event& event, std::string* vendor);
    static int GetDatatype(const sns_std_attr_event& event, std::string* datatype);
    static int GetAvailable(const sns_std_attr_event& event, bool* available);
    static int GetVersion(const sns_std_attr_event& event, int64_t* version);
    // -22 when the list is empty (only when |apis| is given).
    static int GetApi(const sns_std_attr_event& event, std::vector<std::string>* apis);
    static int GetRates(const sns_std_attr_event& event, std::vector<float>* rates);
    static int GetResolutions(const sns_std_attr_event& event, std::vector<float>* resolutions);
    static int GetFifoSize(const sns_std_attr_event& event, int64_t* size);
    static int GetActiveCurrent(const sns_std_attr_event& event, std::vector<int64_t>* currents);
    static int GetSleepCurrent(const sns_std_attr_event& event, int64_t* current);
    static int GetRanges(const sns_std_attr_event& event, std::vector<Range>* ranges);
    static int GetOpModes(const sns_std_attr_event& event, std::vector<std::string>* modes);
    static int GetDri(const sns_std_attr_event& event, bool* dri);
    static int GetStreamSync(const sns_std_attr_event& event, bool* sync);
    static int GetEventSize(const sns_std_attr_event& event, int64_t* size);
    static int GetStreamType(const sns_std_attr_event& event, sns_std_sensor_stream_type* type);
    static int GetDynamic(const sns_std_attr_event& event, bool* dynamic);
    // The hardware id, truncated to 32 bits.
    static int GetSensorIndex(const sns_std_attr_event& event, int32_t* index);
    static int GetRigidBody(const sns_std_attr_event& event, sns_std_sensor_rigid_body_type* body);
    // -22 unless exactly 12 values were read (only when |placement| is given).
    static int GetPlacement(const sns_std_attr_event& event, std::vector<float>* placement);
    static int GetPhysicalSensor(const sns_std_attr_event& event, bool* physical);
    static int GetPhysicalSensorTests(const sns_std_attr_event& event, std::vector<int64_t>* tests);
    static int GetSelectedResolution(const sns_std_attr_event& event, float* resolution);
    static int GetSelectedRange(const sns_std_attr_event& event, Range* range);
    static int GetAdditionalLowLatencyRates(const sns_std_attr_event& event,
                                            std::vector<float>* rates);
    static int GetPassiveRequest(const sns_std_attr_event& event, bool* passive);
    static int GetDisplayName(const sns_std_attr_event& event, std::string* name);

  private:
    sns_std_attr_event event GUARDED_BY(lock);
};

}  // namespace ssc
