#pragma once

#include <android/hidl/base/1.0/BpHwBase.h>
#include <hidl/HidlInstrumentor.h>
#include <vendor/vantor_vellumix/1.0/IHwManagerService.h>

namespace vendor {
namespace vantor_vellumix {
namespace V1_0 {

struct BpHwManagerService : public ::android::hardware::BpInterface<IManagerService>,
                            public ::android::hardware::details::HidlInstrumentor {
    explicit BpHwManagerService(const ::android::sp<::android::hardware::IBinder>& _hidl_impl);

    typedef IManagerService Pure;

    ::android::hardware::Return<ManagerResult> startService(
            int32_t service, const ::android::sp<IServiceStatusCallback>& callback) override;
    ::android::hardware::Return<ManagerResult> stopService(int32_t service) override;
    ::android::hardware::Return<ManagerResult> suspend(int32_t service) override;
    ::android::hardware::Return<ManagerResult> standby(int32_t service) override;
    ::android::hardware::Return<ManagerResult> resume(int32_t service) override;
    ::android::hardware::Return<ManagerResult> pushFile(
            int32_t service,
            const ::android::hardware::hidl_vec<FileTransferRequest>& requests) override;
    ::android::hardware::Return<ManagerResult> deletePath(
            int32_t service, const ::android::hardware::hidl_string& path) override;
    ::android::hardware::Return<ManagerResult> updateFirmware(
            const FirmwareUpdateRequest& request) override;
    ::android::hardware::Return<ManagerResult> useDynamicService(int32_t service) override;
    ::android::hardware::Return<ThermalCondition> getThermalCondition() override;
};

}  // namespace V1_0
}  // namespace vantor_vellumix
}  // namespace vendor
