#include "libssc/sensor_uid.h"

#include <inttypes.h>
#include <stdio.h>

std::string sensor_uid::to_string() const {
    char text[37];
    snprintf(text, sizeof(text),
             "%08" PRIx64 "-%04" PRIx64 "-%04" PRIx64 "-%04" PRIx64 "-%012" PRIx64, high >> 32,
             (high >> 16) & 0xffff, high & 0xffff, low >> 48, low & UINT64_C(0xffffffffffff));
    return text;
}
