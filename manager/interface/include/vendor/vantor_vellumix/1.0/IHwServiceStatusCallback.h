#pragma once

#include <hidl/InterfaceSupport.h>
#include <hwbinder/Parcel.h>
#include <vendor/vantor_vellumix/1.0/IServiceStatusCallback.h>

namespace vendor {
namespace vantor_vellumix {
namespace V1_0 {

// IServiceStatusCallback and its (oneway) methods as calls name them, with their transaction
// codes.
constexpr ::android::hardware::details::InterfaceName kServiceStatusCallbackName{
        "vendor.vantor_vellumix", "1.0", "IServiceStatusCallback",
        "vendor.vantor_vellumix@1.0::IServiceStatusCallback"};
constexpr ::android::hardware::details::Method kOnServiceStarted{kServiceStatusCallbackName,
                                                                 "onServiceStarted", 1};
constexpr ::android::hardware::details::Method kOnServiceStopped{kServiceStatusCallbackName,
                                                                 "onServiceStopped", 2};
constexpr ::android::hardware::details::Method kOnServiceError{kServiceStatusCallbackName,
                                                               "onServiceError", 3};

// A callback travels as its binder: the proxy's for a remote object, a stub for a local one; a
// null one as a null binder.
::android::status_t writeValue(::android::hardware::Parcel* parcel,
                               const ::android::sp<IServiceStatusCallback>& callback);
::android::status_t readValue(const ::android::hardware::Parcel& parcel,
                              ::android::sp<IServiceStatusCallback>* callback);

}  // namespace V1_0
}  // namespace vantor_vellumix
}  // namespace vendor
