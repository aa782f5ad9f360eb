#pragma once

#include <hidl/HidlBinderSupport.h>
#include <hwbinder/Parcel.h>
#include <vendor/vantor_vellumix/1.0/IServiceStatusCallback.h>

namespace vendor {
namespace vantor_vellumix {
namespace V1_0 {

// Transaction codes of IServiceStatusCallback.
struct ServiceStatusCallbackCodes {
    enum : uint32_t {
        kOnServiceStarted = 1,
        kOnServiceStopped = 2,
        kOnServiceError = 3,
    };
};

}  // namespace V1_0
}  // namespace vantor_vellumix
}  // namespace vendor
