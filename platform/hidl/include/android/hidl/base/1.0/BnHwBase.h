/*
 * The stub of the base interface: serves the base methods of any local object, and is what each
 * interface's stub extends.
 */
#pragma once

#include <android/hidl/base/1.0/IBase.h>
#include <hidl/HidlInstrumentor.h>
#include <hwbinder/IBinder.h>

namespace android {
namespace hidl {
namespace base {
namespace V1_0 {

struct BnHwBase : public ::android::hardware::BHwBinder,
                  public ::android::hardware::details::HidlInstrumentor {
    explicit BnHwBase(const sp<IBase>& impl);
    BnHwBase(const sp<IBase>& impl, const std::string& prefix, const std::string& package);
    ~BnHwBase() override;

    sp<IBase> getImpl() const { return _hidl_mImpl; }

    // Serves the base codes; anything else is an unknown transaction.
    ::android::status_t onTransact(uint32_t code, const ::android::hardware::Parcel& data,
                                   ::android::hardware::Parcel* reply, uint32_t flags,
                                   ::android::hardware::TransactCallback callback) override;

    static ::android::status_t _hidl_ping(BnHwBase* _hidl_this,
                                          const ::android::hardware::Parcel& _hidl_data,
                                          ::android::hardware::Parcel* _hidl_reply,
                                          ::android::hardware::TransactCallback _hidl_cb);

  private:
    sp<IBase> _hidl_mImpl;
};

}  // namespace V1_0
}  // namespace base
}  // namespace hidl
}  // namespace android
