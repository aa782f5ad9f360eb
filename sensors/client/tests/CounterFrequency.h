// A hook of the library that only its tests use, kept out of its public headers.
#pragma once

#include <stdint.h>

namespace ssc {

// Replaces the cached counter frequency of ticksToSeconds() (1 makes the next conversion read it
// again). Defined in Log.cpp.
void setCounterFrequencyForTest(uint64_t hz);

}  // namespace ssc
