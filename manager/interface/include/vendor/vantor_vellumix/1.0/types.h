#pragma once

#include <hidl/HidlSupport.h>

#include <cstdint>
#include <string>

namespace vendor {
namespace vantor_vellumix {
namespace V1_0 {

enum class ManagerResult : int32_t {
    OK = 0,
    UNKNOWN_ERROR = 1,
    NOT_SUPPORTED = 2,
    NOT_READY = 3,
    SERVICE_ALREADY_STARTED = 4,
    NIMBO_ERROR_2 = 5,
    NIMBO_ERROR_3 = 6,
    SERVICE_NOT_STARTED = 7,
    NIMBO_ERROR_5 = 8,
    NIMBO_ERROR_6 = 9,
    RESUME_FAILED = 10,
    SUSPEND_FAILED = 11,
    NIMBO_FATAL = 12,
    NIMBO_ERROR_10 = 13,
    PUSH_FILE_FAILED = 14,
    DELETE_PATH_FAILED = 15,
    STANDBY_FAILED = 16,
    FIRMWARE_UPDATE_FAILED = 17,
    INVALID_ARGUMENT = 18,
    NIMBO_THERMAL_CRITICAL = 19,
    TIMED_OUT = 20,
};

enum class ThermalCondition : int32_t {
    LOW = 0,
    MEDIUM = 1,
    HIGH = 2,
    CRITICAL = 3,
    UNKNOWN = 4,
};

struct FileTransferRequest {
    ::android::hardware::hidl_handle handle;
    uint64_t size = 0;
    uint64_t offset = 0;
    uint64_t flags = 0;
    int32_t param = 0;
    ::android::hardware::hidl_string path;
};

struct UpdateSlotConfig {
    int32_t slotType = 0;
    uint64_t offset = 0;
    uint64_t size = 0;
};
static_assert(sizeof(UpdateSlotConfig) == 24, "the driver's slot record");

struct FirmwareUpdateRequest {
    ::android::hardware::hidl_array<UpdateSlotConfig, 4> configs;
    ::android::hardware::hidl_handle image;
    uint64_t imageSize = 0;
};
static_assert(sizeof(FirmwareUpdateRequest::configs) == 96, "the driver's slot table");

// The name of a value, or its number when it has none.
std::string toString(ManagerResult o);
std::string toString(ThermalCondition o);

}  // namespace V1_0
}  // namespace vantor_vellumix
}  // namespace vendor
