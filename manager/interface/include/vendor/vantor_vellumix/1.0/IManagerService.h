#pragma once

#include <android/hidl/base/1.0/IBase.h>
#include <android/hidl/manager/1.0/IServiceNotification.h>
#include <hidl/HidlSupport.h>
#include <hidl/Status.h>
#include <utils/StrongPointer.h>
#include <vendor/vantor_vellumix/1.0/IServiceStatusCallback.h>
#include <vendor/vantor_vellumix/1.0/types.h>

#include <string>

namespace vendor {
namespace vantor_vellumix {
namespace V1_0 {

// The coprocessor manager. Every method is synchronous.
struct IManagerService : public ::android::hidl::base::V1_0::IBase {
    static const char* descriptor;

    bool isRemote() const override { return false; }

    // Codes 1 to 10, in this order.
    virtual ::android::hardware::Return<ManagerResult> startService(
            int32_t service, const ::android::sp<IServiceStatusCallback>& callback) = 0;
    virtual ::android::hardware::Return<ManagerResult> stopService(int32_t service) = 0;
    virtual ::android::hardware::Return<ManagerResult> suspend(int32_t service) = 0;
    virtual ::android::hardware::Return<ManagerResult> standby(int32_t service) = 0;
    virtual ::android::hardware::Return<ManagerResult> resume(int32_t service) = 0;
    virtual ::android::hardware::Return<ManagerResult> pushFile(
            int32_t service,
            const ::android::hardware::hidl_vec<FileTransferRequest>& requests) = 0;
    virtual ::android::hardware::Return<ManagerResult> deletePath(
            int32_t service, const ::android::hardware::hidl_string& path) = 0;
    virtual ::android::hardware::Return<ManagerResult> updateFirmware(
            const FirmwareUpdateRequest& request) = 0;
    virtual ::android::hardware::Return<ManagerResult> useDynamicService(int32_t service) = 0;
    virtual ::android::hardware::Return<ThermalCondition> getThermalCondition() = 0;

    ::android::hardware::Return<void> interfaceChain(interfaceChain_cb _hidl_cb) override;
    ::android::hardware::Return<void> interfaceDescriptor(interfaceDescriptor_cb _hidl_cb) override;
    ::android::hardware::Return<void> getHashChain(getHashChain_cb _hidl_cb) override;

    static ::android::hardware::Return<::android::sp<IManagerService>> castFrom(
            const ::android::sp<IManagerService>& parent, bool emitError = false);
    static ::android::hardware::Return<::android::sp<IManagerService>> castFrom(
            const ::android::sp<::android::hidl::base::V1_0::IBase>& parent,
            bool emitError = false);

    // Does not wait for a registration.
    static ::android::sp<IManagerService> tryGetService(const std::string& serviceName = "default",
                                                        bool getStub = false);
    static ::android::sp<IManagerService> tryGetService(const char* serviceName,
                                                        bool getStub = false) {
        return tryGetService(std::string(serviceName), getStub);
    }
    // Waits for the registration.
    static ::android::sp<IManagerService> getService(const std::string& serviceName = "default",
                                                     bool getStub = false);
    static ::android::sp<IManagerService> getService(const char* serviceName,
                                                     bool getStub = false) {
        return getService(std::string(serviceName), getStub);
    }
    __attribute__((warn_unused_result)) ::android::status_t registerAsService(
            const std::string& serviceName = "default");
    static bool registerForNotifications(
            const std::string& serviceName,
            const ::android::sp<::android::hidl::manager::V1_0::IServiceNotification>&
                    notification);
};

std::string toString(const ::android::sp<IManagerService>& o);

}  // namespace V1_0
}  // namespace vantor_vellumix
}  // namespace vendor
