#pragma once

#include <hidl/HidlBinderSupport.h>
#include <hwbinder/Parcel.h>
#include <vendor/vantor/vantor_battery/1.0/IVantorBattery.h>

namespace vendor {
namespace vantor {
namespace vantor_battery {
namespace V1_0 {

// Transaction codes.
enum : uint32_t {
    kSetChargingDeadline = 1,
    kGetChargingStageAndDeadline = 2,
};

}  // namespace V1_0
}  // namespace vantor_battery
}  // namespace vantor
}  // namespace vendor
