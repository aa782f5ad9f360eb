#pragma once

#include <android/hidl/base/1.0/IBase.h>
#include <android/hidl/manager/1.0/IServiceNotification.h>
#include <hidl/HidlSupport.h>
#include <hidl/Status.h>
#include <utils/StrongPointer.h>
#include <vendor/vantor/vantor_battery/1.0/types.h>

#include <functional>

namespace vendor {
namespace vantor {
namespace vantor_battery {
namespace V1_0 {

struct IVantorBattery : public ::android::hidl::base::V1_0::IBase {
    static const char* descriptor;

    bool isRemote() const override { return false; }

    // Code 1.
    virtual ::android::hardware::Return<Result> setChargingDeadline(int32_t deadline) = 0;

    // Code 2. The implementation calls |_hidl_cb| exactly once before returning.
    using getChargingStageAndDeadline_cb = std::function<void(
            Result result, const ::android::hardware::hidl_string& stage, int32_t deadline)>;
    virtual ::android::hardware::Return<void> getChargingStageAndDeadline(
            getChargingStageAndDeadline_cb _hidl_cb) = 0;

    ::android::hardware::Return<void> interfaceChain(interfaceChain_cb _hidl_cb) override;
    ::android::hardware::Return<void> interfaceDescriptor(interfaceDescriptor_cb _hidl_cb) override;
    ::android::hardware::Return<void> getHashChain(getHashChain_cb _hidl_cb) override;

    static ::android::hardware::Return<::android::sp<IVantorBattery>> castFrom(
            const ::android::sp<IVantorBattery>& parent, bool emitError = false);
    static ::android::hardware::Return<::android::sp<IVantorBattery>> castFrom(
            const ::android::sp<::android::hidl::base::V1_0::IBase>& parent,
            bool emitError = false);

    // Does not wait for a registration.
    static ::android::sp<IVantorBattery> tryGetService(const std::string& serviceName = "default",
                                                       bool getStub = false);
    static ::android::sp<IVantorBattery> tryGetService(const char* serviceName,
                                                       bool getStub = false) {
        return tryGetService(std::string(serviceName), getStub);
    }
    // Waits for the registration.
    static ::android::sp<IVantorBattery> getService(const std::string& serviceName = "default",
                                                    bool getStub = false);
    static ::android::sp<IVantorBattery> getService(const char* serviceName, bool getStub = false) {
        return getService(std::string(serviceName), getStub);
    }
    __attribute__((warn_unused_result)) ::android::status_t registerAsService(
            const std::string& serviceName = "default");
    static bool registerForNotifications(
            const std::string& serviceName,
            const ::android::sp<::android::hidl::manager::V1_0::IServiceNotification>&
                    notification);
};

std::string toString(const ::android::sp<IVantorBattery>& o);

}  // namespace V1_0
}  // namespace vantor_battery
}  // namespace vantor
}  // namespace vendor
