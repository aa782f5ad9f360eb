#pragma once

#include <cstdint>
#include <string>

namespace vendor {
namespace vantor {
namespace vantor_battery {
namespace V1_0 {

enum class Result : uint8_t {
    OK = 0,
    UNKNOWN_ERROR = 1,
    INVALID_ARGUMENT = 2,
    NOT_SUPPORTED = 3,
};

std::string toString(Result o);

}  // namespace V1_0
}  // namespace vantor_battery
}  // namespace vantor
}  // namespace vendor
