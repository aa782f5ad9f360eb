// Helpers shared by the power-control tests.
#pragma once

#include <android/log.h>

#include <memory>
#include <string>

#include "nimbo_sim/Simulator.h"
#include "testing/LogCapture.h"
#include "testing/TempDeviceRoot.h"

namespace android {
namespace NimboPowerKite {

// True when a record with this priority and tag starts with |prefix|.
inline bool HasLogStartingWith(const testing_support::ScopedLogCapture& logs, int priority,
                               const std::string& tag, const std::string& prefix) {
    for (const auto& r : logs.records()) {
        if (r.priority == priority && r.tag == tag && r.message.rfind(prefix, 0) == 0) return true;
    }
    return false;
}

// A fresh device root with a running simulator whose transitions take no time.
class SimulatorFixture {
  public:
    SimulatorFixture() { sim.chip().setTransitionTime(std::chrono::milliseconds(0)); }
    int start() { return sim.start(); }

    testing_support::ScopedLogCapture logs;
    testing_support::TempDeviceRoot root;
    nimbo_sim::Simulator sim;
};

}  // namespace NimboPowerKite
}  // namespace android
