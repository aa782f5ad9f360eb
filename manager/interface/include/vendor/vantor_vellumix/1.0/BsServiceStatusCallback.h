#pragma once

#include <hidl/HidlInstrumentor.h>
#include <hidl/TaskRunner.h>
#include <vendor/vantor_vellumix/1.0/IServiceStatusCallback.h>

namespace vendor {
namespace vantor_vellumix {
namespace V1_0 {

// Wraps an implementation of this process. The oneway methods go through a queue of at most
// 3000 calls served by a thread of its own, so the caller never runs the callback itself.
struct BsServiceStatusCallback : IServiceStatusCallback,
                                 ::android::hardware::details::HidlInstrumentor {
    explicit BsServiceStatusCallback(const ::android::sp<IServiceStatusCallback> impl);

    typedef IServiceStatusCallback Pure;

    ::android::hardware::Return<void> onServiceStarted() override;
    ::android::hardware::Return<void> onServiceStopped(int32_t exitCode) override;
    ::android::hardware::Return<void> onServiceError(ManagerResult error) override;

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
    const ::android::sp<IServiceStatusCallback> mImpl;
    ::android::hardware::details::TaskRunner mOnewayQueue;

    ::android::hardware::Return<void> addOnewayTask(std::function<void(void)> fun);
};

}  // namespace V1_0
}  // namespace vantor_vellumix
}  // namespace vendor
