// Writing one line, shared by both sides' prints.
#pragma once

#include <stddef.h>
#include <stdio.h>

#include "LineStamp.h"

namespace vlog_internal {

// Reads the time of day into vantor_Vlog_tv, converts it to local time (vantor_Vlog_tmstmp) and
// writes the line's stamp into |stamp|. False when the conversion fails.
bool StampNow(char (&stamp)[kStampLength]);

// Writes |stamp|, |message| and a line feed to |file|; returns the number of bytes written. The
// caller holds vlog_lock_mutex.
size_t WriteLine(FILE* file, const char (&stamp)[kStampLength], const char* message);

}  // namespace vlog_internal
