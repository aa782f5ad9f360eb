#pragma once

#include <vendor/vantor/vantor_battery/1.0/IVantorBattery.h>
#include <vendor/vantor/vantor_battery/1.0/types.h>

namespace vendor {
namespace vantor {
namespace vantor_battery {
namespace V1_1 {

using ::vendor::vantor::vantor_battery::V1_0::Result;

struct IVantorBattery : public ::vendor::vantor::vantor_battery::V1_0::IVantorBattery {
    static const char* descriptor;

    bool isRemote() const override { return false; }

    // Code 3.
    virtual ::android::hardware::Return<Result> setProperty(int32_t category, int32_t id,
                                                            int32_t value) = 0;

    // Code 4. The implementation calls |_hidl_cb| exactly once before returning.
    using getProperty_cb = std::function<void(Result result, int32_t value)>;
    virtual ::android::hardware::Return<void> getProperty(int32_t category, int32_t id,
                                                          getProperty_cb _hidl_cb) = 0;

    ::android::hardware::Return<void> interfaceChain(interfaceChain_cb _hidl_cb) override;
    ::android::hardware::Return<void> interfaceDescriptor(interfaceDescriptor_cb _hidl_cb) override;
    ::android::hardware::Return<void> getHashChain(getHashChain_cb _hidl_cb) override;

    static ::android::hardware::Return<::android::sp<IVantorBattery>> castFrom(
            const ::android::sp<IVantorBattery>& parent, bool emitError = false);
    static ::android::hardware::Return<::android::sp<IVantorBattery>> castFrom(
            const ::android::sp<::vendor::vantor::vantor_battery::V1_0::IVantorBattery>& parent,
            bool emitError = false);
    static ::android::hardware::Return<::android::sp<IVantorBattery>> castFrom(
            const ::android::sp<::android::hidl::base::V1_0::IBase>& parent,
            bool emitError = false);

    static ::android::sp<IVantorBattery> tryGetService(const std::string& serviceName = "default",
                                                       bool getStub = false);
    static ::android::sp<IVantorBattery> tryGetService(const char* serviceName,
                                                       bool getStub = false) {
        return tryGetService(std::string(serviceName), getStub);
    }
    static ::android::sp<IVantorBattery> getService(const std::string& serviceName = "default",
                                                    bool getStub = false);
    static ::android::sp<IVantorBattery> getService(const char* serviceName, bool getStub = false) {
        return getService(std::string(serviceName), getStub);
    }
    __attribute__((warn_unused_result)) ::android::status_t registerAsService(
            const std::string& serviceName = "default");
    static bool registerForNotifications(
            const std::string& serviceName,
            const ::android::sp<::android::hidl::manager::V1_0::IServiceNotification>&
                    notification);
};

std::string toString(const ::android::sp<IVantorBattery>& o);

}  // namespace V1_1
}  // namespace vantor_battery
}  // namespace vantor
}  // namespace vendor
