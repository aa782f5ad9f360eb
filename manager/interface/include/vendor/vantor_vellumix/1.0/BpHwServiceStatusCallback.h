#pragma once

#include <android/hidl/base/1.0/BpHwBase.h>
#include <hidl/HidlInstrumentor.h>
#include <vendor/vantor_vellumix/1.0/IHwServiceStatusCallback.h>

namespace vendor {
namespace vantor_vellumix {
namespace V1_0 {

struct BpHwServiceStatusCallback : public ::android::hardware::BpInterface<IServiceStatusCallback>,
                                   public ::android::hardware::details::HidlInstrumentor {
    explicit BpHwServiceStatusCallback(
            const ::android::sp<::android::hardware::IBinder>& _hidl_impl);

    typedef IServiceStatusCallback Pure;

    ::android::hardware::Return<void> onServiceStarted() override;
    ::android::hardware::Return<void> onServiceStopped(int32_t exitCode) override;
    ::android::hardware::Return<void> onServiceError(ManagerResult error) override;
};

}  // namespace V1_0
}  // namespace vantor_vellumix
}  // namespace vendor
