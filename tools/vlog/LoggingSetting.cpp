#include "LoggingSetting.h"

#include <ctype.h>
#include <cutils/properties.h>
#include <errno.h>
#include <stdint.h>
#include <stdlib.h>

#include "vlog/vantor_vlog.h"

namespace vlog_internal {
namespace {

static_assert(sizeof(LoggingSetting::text) >= PROPERTY_VALUE_MAX, "property text buffer");

int MaskFor(uint64_t value) {
    switch (value) {
        case 2:
            return 62;
        case 3:
            return 63;
        default:
            return 60;
    }
}

}  // namespace

LoggingSetting ReadLoggingSetting(int valueBits) {
    LoggingSetting setting;
    property_get(VANTOR_VLOG_PROPERTY, setting.text, "");
    uint64_t value = 2;
    if (setting.text[0] != '\0') {
        int savedErrno = errno;
        errno = 0;
        unsigned long long wide = strtoull(setting.text, nullptr, 0);
        bool outOfRange = errno == ERANGE;
        errno = savedErrno;
        uint64_t largest = UINT64_MAX;
        value = wide;
        if (valueBits == 32) {
            // As a 32-bit conversion: the magnitude must fit 32 bits; a leading '-' negates.
            const char* p = setting.text;
            while (isspace(static_cast<unsigned char>(*p))) ++p;
            unsigned long long magnitude = *p == '-' ? 0 - wide : wide;
            if (magnitude > UINT32_MAX) outOfRange = true;
            largest = UINT32_MAX;
            value = outOfRange ? UINT32_MAX : static_cast<uint32_t>(wide);
        }
        if ((value == 0 || value == largest) && outOfRange) {
            setting.kind = LoggingSetting::kRejected;
            return setting;
        }
    }
    if (value == 0) {
        setting.kind = LoggingSetting::kOff;
        return setting;
    }
    setting.kind = LoggingSetting::kOn;
    setting.mask = MaskFor(value);
    return setting;
}

}  // namespace vlog_internal
