#pragma once

#include <vendor/vantor/vantor_battery/1.0/IHwVantorBattery.h>
#include <vendor/vantor/vantor_battery/1.1/IVantorBattery.h>

namespace vendor {
namespace vantor {
namespace vantor_battery {
namespace V1_1 {

// Transaction codes; 1 and 2 are those of 1.0.
enum : uint32_t {
    kSetChargingDeadline = ::vendor::vantor::vantor_battery::V1_0::kSetChargingDeadline,
    kGetChargingStageAndDeadline =
            ::vendor::vantor::vantor_battery::V1_0::kGetChargingStageAndDeadline,
    kSetProperty = 3,
    kGetProperty = 4,
};

}  // namespace V1_1
}  // namespace vantor_battery
}  // namespace vantor
}  // namespace vendor
