/*
 * Watches the callback of one started service: when the client process holding it dies, the
 * service is stopped as if the client had asked.
 */
#pragma once

#include <hidl/HidlSupport.h>

#include <cstdint>

namespace android {
namespace NimboManager {

class ManagerServer;

class ServiceClientDeathRecipient : public hardware::hidl_death_recipient {
  public:
    // |manager| outlives every recipient it creates.
    ServiceClientDeathRecipient(int32_t service, ManagerServer* manager)
        : mService(service), mManager(manager) {}

    void serviceDied(uint64_t cookie, const wp<hidl::base::V1_0::IBase>& who) override;

    int32_t service() const { return mService; }

  private:
    const int32_t mService;
    ManagerServer* const mManager;
};

}  // namespace NimboManager
}  // namespace android
