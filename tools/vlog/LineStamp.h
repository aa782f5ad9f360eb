// The time stamp that starts every line: "MM-DD hh:mm:ss.uuuuuu " in local time.
#pragma once

#include <stddef.h>
#include <string.h>
#include <time.h>

namespace vlog_internal {

// Length of the stamp, the blank before the message included.
inline constexpr size_t kStampLength = 22;
// Length of its first part, "MM-DD hh:mm:ss.", which only changes with the second.
inline constexpr size_t kStampSecondsLength = 15;

inline void PutTwoDigits(char* out, int value) {
    out[0] = static_cast<char>('0' + value / 10 % 10);
    out[1] = static_cast<char>('0' + value % 10);
}

// Writes "MM-DD hh:mm:ss." for |local| into |out| (kStampSecondsLength characters). Every field
// of a broken-down time is below 100, so each fills exactly the two digits of "%02d".
inline void FormatStampSeconds(const struct tm& local, char* out) {
    PutTwoDigits(out, local.tm_mon + 1);
    out[2] = '-';
    PutTwoDigits(out + 3, local.tm_mday);
    out[5] = ' ';
    PutTwoDigits(out + 6, local.tm_hour);
    out[8] = ':';
    PutTwoDigits(out + 9, local.tm_min);
    out[11] = ':';
    PutTwoDigits(out + 12, local.tm_sec);
    out[14] = '.';
}

// "00", "01", ... "99": two digits at a time, so the microseconds take three short steps rather
// than a chain of six divisions, on every line.
struct DigitPairs {
    char text[200];
    constexpr DigitPairs() : text() {
        for (int i = 0; i < 100; ++i) {
            text[2 * i] = static_cast<char>('0' + i / 10);
            text[2 * i + 1] = static_cast<char>('0' + i % 10);
        }
    }
};
inline constexpr DigitPairs kDigitPairs;

// Writes "uuuuuu " for |micros| (0 to 999999) into |out|: the rest of the stamp.
inline void FormatStampMicros(long micros, char* out) {
    unsigned value = static_cast<unsigned>(micros);
    unsigned rest = value % 10000;
    memcpy(out, kDigitPairs.text + 2 * (value / 10000), 2);
    memcpy(out + 2, kDigitPairs.text + 2 * (rest / 100), 2);
    memcpy(out + 4, kDigitPairs.text + 2 * (rest % 100), 2);
    out[6] = ' ';
}

}  // namespace vlog_internal
