/*
 * Service registration and lookup. The registry lives under the device root: one file per
 * interface descriptor and instance name, naming the serving process's endpoint and object.
 */
#pragma once

#include <android/hidl/base/1.0/IBase.h>
#include <android/hidl/manager/1.0/IServiceNotification.h>
#include <hidl/HidlBinderSupport.h>
#include <sys/types.h>

#include <string>
#include <vector>

namespace android {
namespace hardware {

// The registry folder, "/dev/hwservicemanager" under the device root.
std::string registryDirectory();

struct RegisteredInstance {
    std::string descriptor;
    std::string instance;
    pid_t pid = 0;
    std::string endpoint;
    uint64_t objectId = 0;
    std::string interface;  // the most derived descriptor of the registered object
    bool alive = false;     // the serving process still accepts connections
};
// Every registration of every descriptor, sorted by descriptor and instance.
std::vector<RegisteredInstance> listRegisteredInstances();

namespace details {

// Registers |service| under every descriptor of its interface chain with |name|.
status_t registerAsServiceInternal(const sp<hidl::base::V1_0::IBase>& service,
                                   const std::string& name);
// The object registered as |descriptor|/|instance|: a proxy, or for an object of this process
// (or with |getStub|) the object itself wrapped for pass-through. With |retry|, waits for the
// registration.
sp<hidl::base::V1_0::IBase> getRawServiceInternal(const std::string& descriptor,
                                                  const std::string& instance, bool retry,
                                                  bool getStub);
bool registerForNotificationsInternal(
        const std::string& descriptor, const std::string& instance,
        const sp<hidl::manager::V1_0::IServiceNotification>& callback);

template <typename BpType, typename IType = typename BpType::Pure>
sp<IType> getServiceInternal(const std::string& instance, bool retry, bool getStub) {
    sp<hidl::base::V1_0::IBase> base =
            getRawServiceInternal(IType::descriptor, instance, retry, getStub);
    if (base == nullptr) return nullptr;
    if (base->isRemote()) {
        // The registry only holds objects whose chain includes the descriptor.
        return sp<IType>(new BpType(toBinder<hidl::base::V1_0::IBase>(base)));
    }
    return IType::castFrom(base);
}

}  // namespace details
}  // namespace hardware
}  // namespace android
