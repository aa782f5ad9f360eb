// The logging switch and mask from "persist.vendor.radio.ril_log_enabled".
#pragma once

namespace vlog_internal {

struct LoggingSetting {
    enum Kind { kRejected, kOff, kOn };
    Kind kind = kOff;
    int mask = -1;     // set when kind is kOn
    char text[256]{};  // the property's text, for messages
};

// Reads the property and converts it as an unsigned number with automatic base, in |valueBits|
// (32 or 64) bits: empty means 2; 0 is off; 1 gives mask 60, 2 gives 62, 3 gives 63, any other
// value 60. A conversion out of range is rejected.
LoggingSetting ReadLoggingSetting(int valueBits);

}  // namespace vlog_internal
