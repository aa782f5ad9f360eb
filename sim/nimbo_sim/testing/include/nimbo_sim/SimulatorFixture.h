// For tests: the in-process simulator in a fresh device root, with its log captured.
#pragma once

#include <android/log.h>

#include <chrono>
#include <memory>
#include <string>

#include "nimbo_sim/Simulator.h"
#include "testing/LogCapture.h"
#include "testing/TempDeviceRoot.h"

namespace nimbo_sim {

// True when a record with this priority and tag starts with |prefix|.
inline bool HasLogStartingWith(const testing_support::ScopedLogCapture& logs, int priority,
                               const std::string& tag, const std::string& prefix) {
    for (const auto& r : logs.records()) {
        if (r.priority == priority && r.tag == tag && r.message.rfind(prefix, 0) == 0) return true;
    }
    return false;
}

// A fresh device root with a simulator whose transitions take no time (tests that care about
// timing set the chip's timings themselves). start() serves it.
class SimulatorFixture {
  public:
    SimulatorFixture() {
        using namespace std::chrono_literals;
        sim.chip().setTransitionTime(0ms);
    }
    int start() { return sim.start(); }

    testing_support::ScopedLogCapture logs;
    testing_support::TempDeviceRoot root;
    Simulator sim;
};

}  // namespace nimbo_sim
