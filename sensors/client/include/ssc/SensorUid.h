/*
 * The 128-bit id of a sensor on the sensor core: two unsigned 64-bit words, low then high, the
 * same two words as sns_std_suid.
 */
#pragma once

#include <stdint.h>

#include <string>

#include "sns_std.pb.h"

namespace ssc {

struct SensorUid {
    uint64_t low = 0;
    uint64_t high = 0;

    SensorUid() = default;
    SensorUid(uint64_t low_word, uint64_t high_word) : low(low_word), high(high_word) {}
    explicit SensorUid(const sns_std_suid& suid) : low(suid.suid_low()), high(suid.suid_high()) {}

    void CopyTo(sns_std_suid* suid) const {
        suid->set_suid_low(low);
        suid->set_suid_high(high);
    }
    // "xxxxxxxx-xxxx-xxxx-xxxx-xxxxxxxxxxxx": 36 lower-case hexadecimal characters, the high word
    // first.
    std::string str() const;

    bool operator==(const SensorUid& other) const { return low == other.low && high == other.high; }
    bool operator!=(const SensorUid& other) const { return !(*this == other); }
};

}  // namespace ssc
