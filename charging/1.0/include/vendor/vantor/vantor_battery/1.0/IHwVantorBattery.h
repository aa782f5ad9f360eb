#pragma once

#include <hidl/InterfaceSupport.h>
#include <vendor/vantor/vantor_battery/1.0/IVantorBattery.h>

namespace vendor {
namespace vantor {
namespace vantor_battery {
namespace V1_0 {

// The interface and its methods as calls name them (codes 1 and 2). Constants of internal
// linkage: see InterfaceSupport.h.
constexpr ::android::hardware::details::InterfaceName kVantorBatteryName{
        "vendor.vantor.vantor_battery", "1.0", "IVantorBattery",
        "vendor.vantor.vantor_battery@1.0::IVantorBattery"};
constexpr ::android::hardware::details::Method kSetChargingDeadline{kVantorBatteryName,
                                                                    "setChargingDeadline", 1};
constexpr ::android::hardware::details::Method kGetChargingStageAndDeadline{
        kVantorBatteryName, "getChargingStageAndDeadline", 2};

}  // namespace V1_0
}  // namespace vantor_battery
}  // namespace vantor
}  // namespace vendor
