#pragma once

#include <hidl/BsInterface.h>
#include <vendor/vantor_vellumix/1.0/IServiceStatusCallback.h>

namespace vendor {
namespace vantor_vellumix {
namespace V1_0 {

// Wraps an implementation of this process. The oneway methods go through a queue of at most
// 3000 calls served by a thread of its own, so the caller never runs the callback itself.
struct BsServiceStatusCallback : ::android::hardware::details::BsInterface<IServiceStatusCallback> {
    explicit BsServiceStatusCallback(const ::android::sp<IServiceStatusCallback> impl);

    typedef IServiceStatusCallback Pure;

    ::android::hardware::Return<void> onServiceStarted() override;
    ::android::hardware::Return<void> onServiceStopped(int32_t exitCode) override;
    ::android::hardware::Return<void> onServiceError(ManagerResult error) override;
};

}  // namespace V1_0
}  // namespace vantor_vellumix
}  // namespace vendor
