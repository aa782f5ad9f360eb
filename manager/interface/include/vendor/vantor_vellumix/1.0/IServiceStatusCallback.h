#pragma once

#include <android/hidl/base/1.0/IBase.h>
#include <hidl/HidlSupport.h>
#include <hidl/Status.h>
#include <utils/StrongPointer.h>
#include <vendor/vantor_vellumix/1.0/types.h>

namespace vendor {
namespace vantor_vellumix {
namespace V1_0 {

// Told about one service a client started. All three methods are oneway: the daemon calls them
// holding its manager lock, and a synchronous call back into the daemon would deadlock.
struct IServiceStatusCallback : public ::android::hidl::base::V1_0::IBase {
    static const char* descriptor;

    bool isRemote() const override { return false; }

    // Code 1, oneway.
    virtual ::android::hardware::Return<void> onServiceStarted() = 0;
    // Code 2, oneway.
    virtual ::android::hardware::Return<void> onServiceStopped(int32_t exitCode) = 0;
    // Code 3, oneway.
    virtual ::android::hardware::Return<void> onServiceError(ManagerResult error) = 0;

    ::android::hardware::Return<void> interfaceChain(interfaceChain_cb _hidl_cb) override;
    ::android::hardware::Return<void> interfaceDescriptor(interfaceDescriptor_cb _hidl_cb) override;
    ::android::hardware::Return<void> getHashChain(getHashChain_cb _hidl_cb) override;

    static ::android::hardware::Return<::android::sp<IServiceStatusCallback>> castFrom(
            const ::android::sp<IServiceStatusCallback>& parent, bool emitError = false);
    static ::android::hardware::Return<::android::sp<IServiceStatusCallback>> castFrom(
            const ::android::sp<::android::hidl::base::V1_0::IBase>& parent,
            bool emitError = false);
};

std::string toString(const ::android::sp<IServiceStatusCallback>& o);

}  // namespace V1_0
}  // namespace vantor_vellumix
}  // namespace vendor
