#define LOG_TAG "vendor.vantor.vantor_battery@1.0::VantorBattery"

#include <hidl/InterfaceSupport.h>
#include <hidl/ServiceManagement.h>
#include <vendor/vantor/vantor_battery/1.0/BnHwVantorBattery.h>
#include <vendor/vantor/vantor_battery/1.0/BpHwVantorBattery.h>
#include <vendor/vantor/vantor_battery/1.0/BsVantorBattery.h>

namespace vendor {
namespace vantor {
namespace vantor_battery {
namespace V1_0 {

using ::android::sp;
using ::android::status_t;
using ::android::hardware::hidl_array;
using ::android::hardware::IBinder;
using ::android::hardware::Parcel;
using ::android::hardware::Return;
using ::android::hardware::TransactCallback;
using ::android::hardware::Void;
using ::android::hardware::details::ClientCall;
using ::android::hardware::details::HidlInstrumentor;
using ::android::hardware::details::kIBaseHash;
using ::android::hardware::details::PassthroughCall;
using ::android::hardware::details::ServerRequest;
using ::android::hidl::base::V1_0::BnHwBase;
using ::android::hidl::base::V1_0::IBase;

std::string toString(Result o) {
    switch (o) {
        case Result::OK:
            return "OK";
        case Result::UNKNOWN_ERROR:
            return "UNKNOWN_ERROR";
        case Result::INVALID_ARGUMENT:
            return "INVALID_ARGUMENT";
        case Result::NOT_SUPPORTED:
            return "NOT_SUPPORTED";
    }
    return std::to_string(static_cast<uint32_t>(o));
}

// ---- IVantorBattery ----------------------------------------------------------------------------

const char* IVantorBattery::descriptor = kVantorBatteryName.descriptor;

Return<void> IVantorBattery::interfaceChain(interfaceChain_cb _hidl_cb) {
    _hidl_cb({IVantorBattery::descriptor, IBase::descriptor});
    return Void();
}

Return<void> IVantorBattery::interfaceDescriptor(interfaceDescriptor_cb _hidl_cb) {
    _hidl_cb(IVantorBattery::descriptor);
    return Void();
}

namespace {

// vendor.vantor.vantor_battery@1.0::IVantorBattery
const uint8_t kHash[32] = {0x19, 0x78, 0x3b, 0x3d, 0xf9, 0x4f, 0xf5, 0x42, 0x34, 0x28, 0x1e,
                           0xc0, 0x4a, 0x26, 0x6d, 0x0f, 0x5a, 0xb2, 0x35, 0xad, 0x4a, 0x1c,
                           0xda, 0x0b, 0xcf, 0x05, 0x66, 0xae, 0x6d, 0xb6, 0x54, 0x5a};

}  // namespace

Return<void> IVantorBattery::getHashChain(getHashChain_cb _hidl_cb) {
    _hidl_cb({hidl_array<uint8_t, 32>(kHash), hidl_array<uint8_t, 32>(kIBaseHash)});
    return Void();
}

Return<sp<IVantorBattery>> IVantorBattery::castFrom(const sp<IVantorBattery>& parent, bool) {
    return parent;
}

Return<sp<IVantorBattery>> IVantorBattery::castFrom(const sp<IBase>& parent, bool emitError) {
    return ::android::hardware::castInterface<IVantorBattery, IBase, BpHwVantorBattery>(
            parent, IVantorBattery::descriptor, emitError);
}

sp<IVantorBattery> IVantorBattery::tryGetService(const std::string& serviceName, bool getStub) {
    return ::android::hardware::details::getServiceInternal<BpHwVantorBattery>(serviceName, false,
                                                                               getStub);
}

sp<IVantorBattery> IVantorBattery::getService(const std::string& serviceName, bool getStub) {
    return ::android::hardware::details::getServiceInternal<BpHwVantorBattery>(serviceName, true,
                                                                               getStub);
}

status_t IVantorBattery::registerAsService(const std::string& serviceName) {
    return ::android::hardware::details::registerAsServiceInternal(this, serviceName);
}

bool IVantorBattery::registerForNotifications(
        const std::string& serviceName,
        const sp<::android::hidl::manager::V1_0::IServiceNotification>& notification) {
    return ::android::hardware::details::registerForNotificationsInternal(
            IVantorBattery::descriptor, serviceName, notification);
}

std::string toString(const sp<IVantorBattery>& o) {
    return ::android::hardware::details::interfaceToString(o);
}

// ---- BpHwVantorBattery -------------------------------------------------------------------------

BpHwVantorBattery::BpHwVantorBattery(const sp<IBinder>& _hidl_impl)
    : ::android::hardware::BpInterface<IVantorBattery>(_hidl_impl),
      HidlInstrumentor("vendor.vantor.vantor_battery@1.0", "IVantorBattery") {}

Return<Result> BpHwVantorBattery::setChargingDeadline(int32_t deadline) {
    return ClientCall(this, kSetChargingDeadline).returning<Result>(deadline);
}

Return<void> BpHwVantorBattery::getChargingStageAndDeadline(
        getChargingStageAndDeadline_cb _hidl_cb) {
    return ClientCall(this, kGetChargingStageAndDeadline).returningTo(_hidl_cb);
}

// ---- BnHwVantorBattery -------------------------------------------------------------------------

BnHwVantorBattery::BnHwVantorBattery(const sp<IVantorBattery>& _hidl_impl)
    : BnHwBase(_hidl_impl, "vendor.vantor.vantor_battery@1.0", "IVantorBattery"),
      _hidl_mImpl(_hidl_impl) {}

BnHwVantorBattery::BnHwVantorBattery(const sp<IVantorBattery>& _hidl_impl,
                                     const std::string& HidlInstrumentor_package,
                                     const std::string& HidlInstrumentor_interface)
    : BnHwBase(_hidl_impl, HidlInstrumentor_package, HidlInstrumentor_interface),
      _hidl_mImpl(_hidl_impl) {}

BnHwVantorBattery::~BnHwVantorBattery() = default;

status_t BnHwVantorBattery::onTransact(uint32_t _hidl_code, const Parcel& _hidl_data,
                                       Parcel* _hidl_reply, uint32_t _hidl_flags,
                                       TransactCallback _hidl_cb) {
    ServerRequest request(this, _hidl_code, _hidl_data, _hidl_reply, _hidl_flags, _hidl_cb);
    request.serve(kSetChargingDeadline, &IVantorBattery::setChargingDeadline);
    request.serve(kGetChargingStageAndDeadline, &IVantorBattery::getChargingStageAndDeadline);
    if (request.served()) return request.status();
    return BnHwBase::onTransact(_hidl_code, _hidl_data, _hidl_reply, _hidl_flags, _hidl_cb);
}

// ---- BsVantorBattery ---------------------------------------------------------------------------

BsVantorBattery::BsVantorBattery(const sp<IVantorBattery> impl)
    : BsInterface<IVantorBattery>(impl, "vendor.vantor.vantor_battery@1.0", "IVantorBattery") {}

Return<Result> BsVantorBattery::setChargingDeadline(int32_t deadline) {
    return PassthroughCall(*this, kSetChargingDeadline)
            .returning([&] { return mImpl->setChargingDeadline(deadline); }, deadline);
}

Return<void> BsVantorBattery::getChargingStageAndDeadline(getChargingStageAndDeadline_cb _hidl_cb) {
    return PassthroughCall(*this, kGetChargingStageAndDeadline)
            .returningTo(_hidl_cb,
                         [&](const auto& cb) { return mImpl->getChargingStageAndDeadline(cb); });
}

// ---- registration at load ----------------------------------------------------------------------

__attribute__((constructor)) static void static_constructor() {
    ::android::hardware::details::registerConstructors<IVantorBattery, BnHwVantorBattery,
                                                       BsVantorBattery>();
}

__attribute__((destructor)) static void static_destructor() {
    ::android::hardware::details::unregisterConstructors<IVantorBattery>();
}

}  // namespace V1_0
}  // namespace vantor_battery
}  // namespace vantor
}  // namespace vendor
