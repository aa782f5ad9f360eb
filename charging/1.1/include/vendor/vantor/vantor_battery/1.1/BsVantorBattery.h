#pragma once

#include <hidl/BsInterface.h>
#include <vendor/vantor/vantor_battery/1.1/IVantorBattery.h>

namespace vendor {
namespace vantor {
namespace vantor_battery {
namespace V1_1 {

// Wraps an implementation of this process: calls run on the caller's thread; oneway calls go
// through a queue of at most 3000 served by a thread of its own.
struct BsVantorBattery : ::android::hardware::details::BsInterface<IVantorBattery> {
    explicit BsVantorBattery(const ::android::sp<IVantorBattery> impl);

    typedef IVantorBattery Pure;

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
