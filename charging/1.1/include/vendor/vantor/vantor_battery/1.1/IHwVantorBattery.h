#pragma once

#include <vendor/vantor/vantor_battery/1.0/IHwVantorBattery.h>
#include <vendor/vantor/vantor_battery/1.1/IVantorBattery.h>

namespace vendor {
namespace vantor {
namespace vantor_battery {
namespace V1_1 {

// The interface and the methods it adds (codes 3 and 4); codes 1 and 2 are those of 1.0, sent
// with the 1.0 token.
constexpr ::android::hardware::details::InterfaceName kVantorBatteryName{
        "vendor.vantor.vantor_battery", "1.1", "IVantorBattery",
        "vendor.vantor.vantor_battery@1.1::IVantorBattery"};
constexpr ::android::hardware::details::Method kSetProperty{kVantorBatteryName, "setProperty", 3};
constexpr ::android::hardware::details::Method kGetProperty{kVantorBatteryName, "getProperty", 4};

}  // namespace V1_1
}  // namespace vantor_battery
}  // namespace vantor
}  // namespace vendor
