#pragma once

#include <hidl/HidlInstrumentor.h>
#include <hidl/TaskRunner.h>
#include <vendor/vantor_vellumix/1.0/IManagerService.h>

namespace vendor {
namespace vantor_vellumix {
namespace V1_0 {

// Wraps an implementation of this process: calls run on the caller's thread.
struct BsManagerService : IManagerService, ::android::hardware::details::HidlInstrumentor {
    explicit BsManagerService(const ::android::sp<IManagerService> impl);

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

    ::android::hardware::Return<void> interfaceChain(interfaceChain_cb _hidl_cb) override;
    ::android::hardware::Return<void>
    debug(const ::android::hardware::hidl_handle& fd,
          const ::android::hardware::hidl_vec<::android::hardware::hidl_string>& options) override;
    ::android::hardware::Return<void> interfaceDescriptor(interfaceDescriptor_cb _hidl_cb) override;
    ::android::hardware::Return<void> getHashChain(getHashChain_cb _hidl_cb) override;
    ::android::hardware::Return<void> setHALInstrumentation() override;
    ::android::hardware::Return<bool> linkToDeath(
            const ::android::sp<::android::hardware::hidl_death_recipient>& recipient,
            uint64_t cookie) override;
    ::android::hardware::Return<void> ping() override;
    ::android::hardware::Return<void> notifySyspropsChanged() override;
    ::android::hardware::Return<bool> unlinkToDeath(
            const ::android::sp<::android::hardware::hidl_death_recipient>& recipient) override;

  private:
    const ::android::sp<IManagerService> mImpl;
    ::android::hardware::details::TaskRunner mOnewayQueue;
};

}  // namespace V1_0
}  // namespace vantor_vellumix
}  // namespace vendor
