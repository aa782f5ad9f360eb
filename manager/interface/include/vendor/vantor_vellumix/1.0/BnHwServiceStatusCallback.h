#pragma once

#include <android/hidl/base/1.0/BnHwBase.h>
#include <vendor/vantor_vellumix/1.0/IHwServiceStatusCallback.h>

namespace vendor {
namespace vantor_vellumix {
namespace V1_0 {

struct BnHwServiceStatusCallback : public ::android::hidl::base::V1_0::BnHwBase {
    explicit BnHwServiceStatusCallback(const ::android::sp<IServiceStatusCallback>& _hidl_impl);
    ~BnHwServiceStatusCallback() override;

    ::android::status_t onTransact(uint32_t _hidl_code,
                                   const ::android::hardware::Parcel& _hidl_data,
                                   ::android::hardware::Parcel* _hidl_reply, uint32_t _hidl_flags,
                                   ::android::hardware::TransactCallback _hidl_cb) override;

    typedef IServiceStatusCallback Pure;

    ::android::sp<IServiceStatusCallback> getImpl() { return _hidl_mImpl; }

  private:
    ::android::sp<IServiceStatusCallback> _hidl_mImpl;
};

}  // namespace V1_0
}  // namespace vantor_vellumix
}  // namespace vendor
