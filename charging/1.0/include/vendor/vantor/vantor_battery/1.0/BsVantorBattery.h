#pragma once

#include <hidl/HidlInstrumentor.h>
#include <hidl/TaskRunner.h>
#include <vendor/vantor/vantor_battery/1.0/IVantorBattery.h>

namespace vendor {
namespace vantor {
namespace vantor_battery {
namespace V1_0 {

// Wraps an implementation of this process: calls run on the caller's thread; oneway calls go
// through a queue of at most 3000 served by a thread of its own.
struct BsVantorBattery : IVantorBattery, ::android::hardware::details::HidlInstrumentor {
    explicit BsVantorBattery(const ::android::sp<IVantorBattery> impl);

    typedef IVantorBattery Pure;

    ::android::hardware::Return<Result> setChargingDeadline(int32_t deadline) override;
    ::android::hardware::Return<void> getChargingStageAndDeadline(
            getChargingStageAndDeadline_cb _hidl_cb) override;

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
    const ::android::sp<IVantorBattery> mImpl;
    ::android::hardware::details::TaskRunner mOnewayQueue;

    ::android::hardware::Return<void> addOnewayTask(std::function<void(void)> fun);
};

}  // namespace V1_0
}  // namespace vantor_battery
}  // namespace vantor
}  // namespace vendor
