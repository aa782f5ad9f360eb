// The 128-bit identifier of a sensor on the sensor core: two 64-bit words, low then high.
#pragma once

#include <cstdint>
#include <string>

struct sensor_uid {
    sensor_uid() = default;
    sensor_uid(uint64_t low_word, uint64_t high_word) : low(low_word), high(high_word) {}

    bool operator==(const sensor_uid& other) const {
        return low == other.low && high == other.high;
    }
    bool operator!=(const sensor_uid& other) const { return !(*this == other); }

    // "hhhhhhhh-hhhh-hhhh-llll-llllllllllll", lower-case, the high word first.
    std::string to_string() const;

    uint64_t low = 0;
    uint64_t high = 0;
};
