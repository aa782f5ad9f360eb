#pragma once

#include <android/hidl/base/1.0/BpHwBase.h>
#include <hidl/HidlInstrumentor.h>
#include <vendor/vantor/vantor_battery/1.0/BpHwVantorBattery.h>
#include <vendor/vantor/vantor_battery/1.1/IHwVantorBattery.h>

namespace vendor {
namespace vantor {
namespace vantor_battery {
namespace V1_1 {

struct BpHwVantorBattery : public ::android::hardware::BpInterface<IVantorBattery>,
                           public ::android::hardware::details::HidlInstrumentor {
    explicit BpHwVantorBattery(const ::android::sp<::android::hardware::IBinder>& _hidl_impl);

    typedef IVantorBattery Pure;

    // Methods from 1.0, sent with the 1.0 token.
    ::android::hardware::Return<Result> setChargingDeadline(int32_t deadline) override;
    ::android::hardware::Return<void> getChargingStageAndDeadline(
            getChargingStageAndDeadline_cb _hidl_cb) override;

    ::android::hardware::Return<Result> setProperty(int32_t category, int32_t id,
                                                    int32_t value) override;
    ::android::hardware::Return<void> getProperty(int32_t category, int32_t id,
                                                  getProperty_cb _hidl_cb) override;
};

}  // namespace V1_1
}  // namespace vantor_battery
}  // namespace vantor
}  // namespace vendor
