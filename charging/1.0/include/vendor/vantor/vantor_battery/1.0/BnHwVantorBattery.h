#pragma once

#include <android/hidl/base/1.0/BnHwBase.h>
#include <vendor/vantor/vantor_battery/1.0/IHwVantorBattery.h>

namespace vendor {
namespace vantor {
namespace vantor_battery {
namespace V1_0 {

struct BnHwVantorBattery : public ::android::hidl::base::V1_0::BnHwBase {
    explicit BnHwVantorBattery(const ::android::sp<IVantorBattery>& _hidl_impl);
    BnHwVantorBattery(const ::android::sp<IVantorBattery>& _hidl_impl,
                      const std::string& HidlInstrumentor_package,
                      const std::string& HidlInstrumentor_interface);
    ~BnHwVantorBattery() override;

    ::android::status_t onTransact(uint32_t _hidl_code,
                                   const ::android::hardware::Parcel& _hidl_data,
                                   ::android::hardware::Parcel* _hidl_reply, uint32_t _hidl_flags,
                                   ::android::hardware::TransactCallback _hidl_cb) override;

    typedef IVantorBattery Pure;

    ::android::sp<IVantorBattery> getImpl() { return _hidl_mImpl; }

  private:
    ::android::sp<IVantorBattery> _hidl_mImpl;
};

}  // namespace V1_0
}  // namespace vantor_battery
}  // namespace vantor
}  // namespace vendor
