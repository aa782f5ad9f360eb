// What the manager's tests change in ManagerServer and nothing else does, kept out of its public
// interface and reached as a friend.
#pragma once

#include <chrono>

#include "ManagerServer.h"

namespace android {
namespace NimboManager {

class ManagerServerTestAccess {
  public:
    // The thermal monitor's time between checks (5 s), shortened so tests see changes at once.
    static void setThermalPeriod(ManagerServer& manager, std::chrono::milliseconds period) {
        manager.setThermalPeriodForTest(period);
    }
};

}  // namespace NimboManager
}  // namespace android
