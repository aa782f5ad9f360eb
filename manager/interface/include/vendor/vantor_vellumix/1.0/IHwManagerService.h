#pragma once

#include <hidl/HidlBinderSupport.h>
#include <hwbinder/Parcel.h>
#include <vendor/vantor_vellumix/1.0/IManagerService.h>

#include <cstddef>

namespace vendor {
namespace vantor_vellumix {
namespace V1_0 {

// Transaction codes of IManagerService.
struct ManagerServiceCodes {
    enum : uint32_t {
        kStartService = 1,
        kStopService = 2,
        kSuspend = 3,
        kStandby = 4,
        kResume = 5,
        kPushFile = 6,
        kDeletePath = 7,
        kUpdateFirmware = 8,
        kUseDynamicService = 9,
        kGetThermalCondition = 10,
    };
};

// Parcel layouts of the records: their fields in order.

// The fewest bytes a FileTransferRequest takes in a parcel (null handle, empty path).
constexpr size_t kMinFileTransferRequestSize = 4 + 8 * 3 + 4 + 16;

::android::status_t writeFileTransferRequest(::android::hardware::Parcel* parcel,
                                             const FileTransferRequest& request);
::android::status_t readFileTransferRequest(const ::android::hardware::Parcel& parcel,
                                            FileTransferRequest* request);
::android::status_t writeFirmwareUpdateRequest(::android::hardware::Parcel* parcel,
                                               const FirmwareUpdateRequest& request);
::android::status_t readFirmwareUpdateRequest(const ::android::hardware::Parcel& parcel,
                                              FirmwareUpdateRequest* request);

}  // namespace V1_0
}  // namespace vantor_vellumix
}  // namespace vendor
