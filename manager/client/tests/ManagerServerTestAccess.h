// What the manager's tests change in ManagerServer, or read of it, and nothing else does, kept
// out of its public interface and reached as a friend.
#pragma once

#include <chrono>
#include <mutex>
#include <vector>

#include "ManagerServer.h"

namespace android {
namespace NimboManager {

class ManagerServerTestAccess {
  public:
    // The thermal monitor's time between checks (5 s), shortened so tests see changes at once.
    static void setThermalPeriod(ManagerServer& manager, std::chrono::milliseconds period) {
        manager.mThermalMonitor.setPeriod(period);
    }

    // startWatchdog() as the power transitions call it, with the manager lock held.
    static int32_t startWatchdog(ManagerServer& manager) {
        std::lock_guard<std::mutex> lock(manager.mManagerLock);
        return manager.startWatchdog();
    }
    // Whether the watchdog and the heartbeat timer run.
    static bool watchdogUp(ManagerServer& manager) { return manager.mWatchdogTimer.isUp(); }
    static bool heartbeatUp(ManagerServer& manager) { return manager.mHeartbeatTimer.isUp(); }

    // The manager lock, which a test holds to stand for a call or a restart in progress.
    static std::mutex& managerLock(ManagerServer& manager) { return manager.mManagerLock; }
    // Status messages received and not yet taken by the status handler.
    static size_t queuedStatusMessages(ManagerServer& manager) {
        return manager.mStatusQueue.size();
    }

    // One entry of the service table: the callback it reports to and the death recipient linked
    // to that callback.
    struct Entry {
        int32_t service;
        sp<IServiceStatusCallback> callback;
        sp<ServiceClientDeathRecipient> recipient;
    };
    static std::vector<Entry> services(ManagerServer& manager) {
        std::lock_guard<std::mutex> lock(manager.mManagerLock);
        std::vector<Entry> entries;
        for (const auto& [service, entry] : manager.mServices) {
            entries.push_back({service, entry.callback, entry.deathRecipient});
        }
        return entries;
    }
};

}  // namespace NimboManager
}  // namespace android
