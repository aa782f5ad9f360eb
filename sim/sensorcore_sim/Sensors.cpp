#include "sensorcore_sim/Sensors.h"

#include <android-base/stringprintf.h>

#include "sns_suid.pb.h"

namespace sensorcore_sim {

std::string Suid::str() const {
    return android::base::StringPrintf("%016llx-%016llx", static_cast<unsigned long long>(high),
                                       static_cast<unsigned long long>(low));
}

Suid LookupSensorSuid() {
    sns_suid_sensor defaults;
    return {defaults.suid_low(), defaults.suid_high()};
}

std::vector<Sensor> StandardSensors() {
    struct Kind {
        const char* dataType;
        int count;
        const char* name;
        bool physical;
        std::vector<float> rates;
    };
    const Kind kinds[] = {
            {"accel", 1, "Accelerometer", true, {12.5f, 25.0f, 50.0f, 100.0f, 200.0f, 400.0f}},
            {"accel_cal", 1, "Accelerometer calibration", false, {}},
            {"ambient_light", 2, "Ambient light", true, {}},
            {"camera_vsync", 3, "Camera vsync", false, {}},
            {"olvane_raw", 1, "Edge sense", true, {25.0f, 50.0f}},
            {"gyro", 1, "Gyroscope", true, {12.5f, 25.0f, 50.0f, 100.0f, 200.0f, 400.0f}},
            {"gyro_cal", 1, "Gyroscope calibration", false, {}},
            {"mag", 1, "Magnetometer", true, {10.0f, 25.0f, 50.0f, 100.0f}},
            {"mag_cal", 1, "Magnetometer calibration", false, {}},
            {"pressure", 1, "Barometer", true, {1.0f, 5.0f, 10.0f, 25.0f}},
            {"proximity", 2, "Proximity", true, {}},
            {"resampler", 1, "Resampler", false, {}},
            {"sensor_temperature", 3, "Temperature", true, {1.0f, 5.0f}},
            {"registry", 1, "Registry", false, {}},
    };
    std::vector<Sensor> sensors;
    uint64_t index = 0;
    for (const Kind& kind : kinds) {
        for (int i = 0; i < kind.count; ++i, ++index) {
            Sensor sensor;
            // Distinct, recognisable ids: "ssc-sim" in the high word, a counter in the low one.
            sensor.suid = {0x5a5a000000000000ull + (index + 1) * 0x0101010101ull,
                           0x7373632d73696d00ull + index};
            sensor.dataType = kind.dataType;
            sensor.name = kind.count > 1 ? android::base::StringPrintf("%s %d", kind.name, i + 1)
                                         : kind.name;
            sensor.vendor = "sensorcore_sim";
            sensor.physical = kind.physical;
            sensor.hwId = i;
            sensor.rates = kind.rates;
            sensors.push_back(sensor);
        }
    }
    return sensors;
}

}  // namespace sensorcore_sim
