#pragma once

#include <chrono>

namespace nimbo_sim {

// How long the simulated chip takes for each kind of change. The defaults are of the order of a
// real chip's: tens of milliseconds, a cold boot slower, the first boot of freshly updated
// firmware slower still. All zero is the instant chip of the benchmarks and most unit tests.
struct Timings {
    using ms = std::chrono::milliseconds;
    ms boot{80};           // OFF -> ACTIVE
    ms firmwareBoot{250};  // OFF -> ACTIVE, the first boot after a firmware update
    ms resume{30};         // SUSPEND -> ACTIVE
    ms suspend{20};        // ACTIVE -> SUSPEND (once the suspend request has come)
    ms powerOff{10};       // ACTIVE or SUSPEND -> OFF
    ms standby{10};        // a clock switch to Standby (mode 0); other clock switches are instant

    // Every time set to |time|.
    static Timings All(ms time) { return Timings{time, time, time, time, time, time}; }
};

}  // namespace nimbo_sim
