/*
 * Finds the sensors that serve a data type ("accel", "registry", ...) by asking the sensor core's
 * SUID lookup sensor. One lookup at a time per connection: every client sees every event, so two
 * concurrent lookups may take each other's answers.
 */
#pragma once

#include <string>
#include <vector>

#include "sns_suid.pb.h"
#include "ssc/Client.h"

namespace ssc {

class SuidUtil : public Client {
  public:
    explicit SuidUtil(Connection* connection) : Client(connection) {}

    // Every sensor of |datatype|, in the lookup sensor's order, into |suids| when given. 0, -110
    // when no non-empty answer came within 5 s (a type nobody serves included), or the code of
    // the exchange; |suids| is untouched on failure.
    int Lookup(const std::string& datatype, std::vector<SensorUid>* suids = nullptr);
    // The lookup sensor's own SUID: the defaults of sns_suid_sensor.
    static SensorUid LookupSensorUid();

    void OnEvent(const sns_client_event_msg& event) override;

  private:
    sns_suid_event event GUARDED_BY(lock);
};

}  // namespace ssc
