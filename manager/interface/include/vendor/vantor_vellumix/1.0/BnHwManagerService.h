#pragma once

#include <android/hidl/base/1.0/BnHwBase.h>
#include <vendor/vantor_vellumix/1.0/IHwManagerService.h>

namespace vendor {
namespace vantor_vellumix {
namespace V1_0 {

struct BnHwManagerService : public ::android::hidl::base::V1_0::BnHwBase {
    explicit BnHwManagerService(const ::android::sp<IManagerService>& _hidl_impl);
    ~BnHwManagerService() override;

    ::android::status_t onTransact(uint32_t _hidl_code,
                                   const ::android::hardware::Parcel& _hidl_data,
                                   ::android::hardware::Parcel* _hidl_reply, uint32_t _hidl_flags,
                                   ::android::hardware::TransactCallback _hidl_cb) override;

    typedef IManagerService Pure;

    ::android::sp<IManagerService> getImpl() { return _hidl_mImpl; }

    static ::android::status_t _hidl_startService(::android::hidl::base::V1_0::BnHwBase* _hidl_this,
                                                  const ::android::hardware::Parcel& _hidl_data,
                                                  ::android::hardware::Parcel* _hidl_reply,
                                                  ::android::hardware::TransactCallback _hidl_cb);
    static ::android::status_t _hidl_stopService(::android::hidl::base::V1_0::BnHwBase* _hidl_this,
                                                 const ::android::hardware::Parcel& _hidl_data,
                                                 ::android::hardware::Parcel* _hidl_reply,
                                                 ::android::hardware::TransactCallback _hidl_cb);
    static ::android::status_t _hidl_suspend(::android::hidl::base::V1_0::BnHwBase* _hidl_this,
                                             const ::android::hardware::Parcel& _hidl_data,
                                             ::android::hardware::Parcel* _hidl_reply,
                                             ::android::hardware::TransactCallback _hidl_cb);
    static ::android::status_t _hidl_standby(::android::hidl::base::V1_0::BnHwBase* _hidl_this,
                                             const ::android::hardware::Parcel& _hidl_data,
                                             ::android::hardware::Parcel* _hidl_reply,
                                             ::android::hardware::TransactCallback _hidl_cb);
    static ::android::status_t _hidl_resume(::android::hidl::base::V1_0::BnHwBase* _hidl_this,
                                            const ::android::hardware::Parcel& _hidl_data,
                                            ::android::hardware::Parcel* _hidl_reply,
                                            ::android::hardware::TransactCallback _hidl_cb);
    static ::android::status_t _hidl_pushFile(::android::hidl::base::V1_0::BnHwBase* _hidl_this,
                                              const ::android::hardware::Parcel& _hidl_data,
                                              ::android::hardware::Parcel* _hidl_reply,
                                              ::android::hardware::TransactCallback _hidl_cb);
    static ::android::status_t _hidl_deletePath(::android::hidl::base::V1_0::BnHwBase* _hidl_this,
                                                const ::android::hardware::Parcel& _hidl_data,
                                                ::android::hardware::Parcel* _hidl_reply,
                                                ::android::hardware::TransactCallback _hidl_cb);
    static ::android::status_t _hidl_updateFirmware(
            ::android::hidl::base::V1_0::BnHwBase* _hidl_this,
            const ::android::hardware::Parcel& _hidl_data, ::android::hardware::Parcel* _hidl_reply,
            ::android::hardware::TransactCallback _hidl_cb);
    static ::android::status_t _hidl_useDynamicService(
            ::android::hidl::base::V1_0::BnHwBase* _hidl_this,
            const ::android::hardware::Parcel& _hidl_data, ::android::hardware::Parcel* _hidl_reply,
            ::android::hardware::TransactCallback _hidl_cb);
    static ::android::status_t _hidl_getThermalCondition(
            ::android::hidl::base::V1_0::BnHwBase* _hidl_this,
            const ::android::hardware::Parcel& _hidl_data, ::android::hardware::Parcel* _hidl_reply,
            ::android::hardware::TransactCallback _hidl_cb);

  private:
    ::android::sp<IManagerService> _hidl_mImpl;
};

}  // namespace V1_0
}  // namespace vantor_vellumix
}  // namespace vendor
