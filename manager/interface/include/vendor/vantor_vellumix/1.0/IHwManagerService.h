#pragma once

#include <hidl/InterfaceSupport.h>
#include <hwbinder/Parcel.h>
#include <vendor/vantor_vellumix/1.0/IManagerService.h>

namespace vendor {
namespace vantor_vellumix {
namespace V1_0 {

// IManagerService and its methods as calls name them, with their transaction codes. Constants
// of internal linkage: see InterfaceSupport.h.
constexpr ::android::hardware::details::InterfaceName kManagerServiceName{
        "vendor.vantor_vellumix", "1.0", "IManagerService",
        "vendor.vantor_vellumix@1.0::IManagerService"};
using Method = ::android::hardware::details::Method;
constexpr Method kStartService{kManagerServiceName, "startService", 1};
constexpr Method kStopService{kManagerServiceName, "stopService", 2};
constexpr Method kSuspend{kManagerServiceName, "suspend", 3};
constexpr Method kStandby{kManagerServiceName, "standby", 4};
constexpr Method kResume{kManagerServiceName, "resume", 5};
constexpr Method kPushFile{kManagerServiceName, "pushFile", 6};
constexpr Method kDeletePath{kManagerServiceName, "deletePath", 7};
constexpr Method kUpdateFirmware{kManagerServiceName, "updateFirmware", 8};
constexpr Method kUseDynamicService{kManagerServiceName, "useDynamicService", 9};
constexpr Method kGetThermalCondition{kManagerServiceName, "getThermalCondition", 10};

// Parcel layouts of the records: their fields in order.
::android::status_t writeFileTransferRequest(::android::hardware::Parcel* parcel,
                                             const FileTransferRequest& request);
::android::status_t readFileTransferRequest(const ::android::hardware::Parcel& parcel,
                                            FileTransferRequest* request);
::android::status_t writeFirmwareUpdateRequest(::android::hardware::Parcel* parcel,
                                               const FirmwareUpdateRequest& request);
::android::status_t readFirmwareUpdateRequest(const ::android::hardware::Parcel& parcel,
                                              FirmwareUpdateRequest* request);

// The arguments of this package's types as they travel (see writeValue in InterfaceSupport.h).
::android::status_t writeValue(::android::hardware::Parcel* parcel,
                               const ::android::hardware::hidl_vec<FileTransferRequest>& v);
::android::status_t readValue(const ::android::hardware::Parcel& parcel,
                              ::android::hardware::hidl_vec<FileTransferRequest>* v);
::android::status_t writeValue(::android::hardware::Parcel* parcel,
                               const FirmwareUpdateRequest& request);
::android::status_t readValue(const ::android::hardware::Parcel& parcel,
                              FirmwareUpdateRequest* request);

}  // namespace V1_0
}  // namespace vantor_vellumix
}  // namespace vendor
