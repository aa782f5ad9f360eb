/*
 * The sensors of the simulated sensor core: each has a SUID, a data type, a few attributes, and
 * can be present or not. The standard set is the phone's.
 */
#pragma once

#include <stdint.h>

#include <string>
#include <vector>

namespace sensorcore_sim {

struct Suid {
    uint64_t low = 0;
    uint64_t high = 0;
    bool operator==(const Suid& other) const { return low == other.low && high == other.high; }
    // "%016llx-%016llx", high word first.
    std::string str() const;
};

struct Sensor {
    Suid suid;
    std::string dataType;
    std::string name;
    std::string vendor;
    bool present = true;
    bool physical = true;
    int64_t hwId = 0;
    std::vector<float> rates;  // empty for on-change sensors
};

// The phone's standard sensors and the registry sensor. The lookup sensor is not among them: it
// answers at its own SUID, the defaults of sns_suid_sensor.
std::vector<Sensor> StandardSensors();

// The SUID lookup sensor's SUID.
Suid LookupSensorSuid();

}  // namespace sensorcore_sim
