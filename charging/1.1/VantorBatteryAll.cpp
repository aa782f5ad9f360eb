#define LOG_TAG "vendor.vantor.vantor_battery@1.1::VantorBattery"

#include <hidl/InterfaceSupport.h>
#include <hidl/ServiceManagement.h>
#include <vendor/vantor/vantor_battery/1.1/BnHwVantorBattery.h>
#include <vendor/vantor/vantor_battery/1.1/BpHwVantorBattery.h>
#include <vendor/vantor/vantor_battery/1.1/BsVantorBattery.h>

namespace vendor {
namespace vantor {
namespace vantor_battery {
namespace V1_1 {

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
namespace V1_0 = ::vendor::vantor::vantor_battery::V1_0;

namespace {

// vendor.vantor.vantor_battery@1.1::IVantorBattery
const uint8_t kHash[32] = {0x97, 0xae, 0x5a, 0x6b, 0xaf, 0xb6, 0x48, 0xa5, 0x46, 0x03, 0xcc,
                           0x9e, 0x6d, 0xae, 0x2d, 0xfc, 0x76, 0x7c, 0x29, 0x11, 0x9f, 0x9c,
                           0x73, 0xd5, 0xfa, 0xbb, 0x42, 0x43, 0x1e, 0x17, 0x63, 0xec};
// vendor.vantor.vantor_battery@1.0::IVantorBattery
const uint8_t kHash10[32] = {0x19, 0x78, 0x3b, 0x3d, 0xf9, 0x4f, 0xf5, 0x42, 0x34, 0x28, 0x1e,
                             0xc0, 0x4a, 0x26, 0x6d, 0x0f, 0x5a, 0xb2, 0x35, 0xad, 0x4a, 0x1c,
                             0xda, 0x0b, 0xcf, 0x05, 0x66, 0xae, 0x6d, 0xb6, 0x54, 0x5a};

}  // namespace

// ---- IVantorBattery ----------------------------------------------------------------------------

const char* IVantorBattery::descriptor = kVantorBatteryName.descriptor;

Return<void> IVantorBattery::interfaceChain(interfaceChain_cb _hidl_cb) {
    _hidl_cb({IVantorBattery::descriptor, V1_0::IVantorBattery::descriptor, IBase::descriptor});
    return Void();
}

Return<void> IVantorBattery::interfaceDescriptor(interfaceDescriptor_cb _hidl_cb) {
    _hidl_cb(IVantorBattery::descriptor);
    return Void();
}

Return<void> IVantorBattery::getHashChain(getHashChain_cb _hidl_cb) {
    _hidl_cb({hidl_array<uint8_t, 32>(kHash), hidl_array<uint8_t, 32>(kHash10),
              hidl_array<uint8_t, 32>(kIBaseHash)});
    return Void();
}

Return<sp<IVantorBattery>> IVantorBattery::castFrom(const sp<IVantorBattery>& parent, bool) {
    return parent;
}

Return<sp<IVantorBattery>> IVantorBattery::castFrom(const sp<V1_0::IVantorBattery>& parent,
                                                    bool emitError) {
    return ::android::hardware::castInterface<IVantorBattery, V1_0::IVantorBattery,
                                              BpHwVantorBattery>(parent, IVantorBattery::descriptor,
                                                                 emitError);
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
      HidlInstrumentor("vendor.vantor.vantor_battery@1.1", "IVantorBattery") {}

Return<Result> BpHwVantorBattery::setChargingDeadline(int32_t deadline) {
    return ClientCall(this, V1_0::kSetChargingDeadline).returning<Result>(deadline);
}

Return<void> BpHwVantorBattery::getChargingStageAndDeadline(
        getChargingStageAndDeadline_cb _hidl_cb) {
    return ClientCall(this, V1_0::kGetChargingStageAndDeadline).returningTo(_hidl_cb);
}

Return<Result> BpHwVantorBattery::setProperty(int32_t category, int32_t id, int32_t value) {
    return ClientCall(this, kSetProperty).returning<Result>(category, id, value);
}

Return<void> BpHwVantorBattery::getProperty(int32_t category, int32_t id, getProperty_cb _hidl_cb) {
    return ClientCall(this, kGetProperty).returningTo(_hidl_cb, category, id);
}

// ---- BnHwVantorBattery -------------------------------------------------------------------------

BnHwVantorBattery::BnHwVantorBattery(const sp<IVantorBattery>& _hidl_impl)
    : BnHwBase(_hidl_impl, "vendor.vantor.vantor_battery@1.1", "IVantorBattery"),
      _hidl_mImpl(_hidl_impl) {}

BnHwVantorBattery::BnHwVantorBattery(const sp<IVantorBattery>& _hidl_impl,
                                     const std::string& HidlInstrumentor_package,
                                     const std::string& HidlInstrumentor_interface)
    : BnHwBase(_hidl_impl, HidlInstrumentor_package, HidlInstrumentor_interface),
      _hidl_mImpl(_hidl_impl) {}

BnHwVantorBattery::~BnHwVantorBattery() = default;

// The methods of 1.0 are served as 1.0's stub serves them: with the 1.0 token, reported as 1.0.
status_t BnHwVantorBattery::onTransact(uint32_t _hidl_code, const Parcel& _hidl_data,
                                       Parcel* _hidl_reply, uint32_t _hidl_flags,
                                       TransactCallback _hidl_cb) {
    ServerRequest request(this, _hidl_code, _hidl_data, _hidl_reply, _hidl_flags, _hidl_cb);
    request.serve(V1_0::kSetChargingDeadline, &IVantorBattery::setChargingDeadline);
    request.serve(V1_0::kGetChargingStageAndDeadline, &IVantorBattery::getChargingStageAndDeadline);
    request.serve(kSetProperty, &IVantorBattery::setProperty);
    request.serve(kGetProperty, &IVantorBattery::getProperty);
    if (request.served()) return request.status();
    return BnHwBase::onTransact(_hidl_code, _hidl_data, _hidl_reply, _hidl_flags, _hidl_cb);
}

// ---- BsVantorBattery ---------------------------------------------------------------------------

BsVantorBattery::BsVantorBattery(const sp<IVantorBattery> impl)
    : BsInterface<IVantorBattery>(impl, "vendor.vantor.vantor_battery@1.1", "IVantorBattery") {}

// The methods of 1.0 are reported under this version.
Return<Result> BsVantorBattery::setChargingDeadline(int32_t deadline) {
    return PassthroughCall(*this, kVantorBatteryName, V1_0::kSetChargingDeadline)
            .returning([&] { return mImpl->setChargingDeadline(deadline); }, deadline);
}

Return<void> BsVantorBattery::getChargingStageAndDeadline(getChargingStageAndDeadline_cb _hidl_cb) {
    return PassthroughCall(*this, kVantorBatteryName, V1_0::kGetChargingStageAndDeadline)
            .returningTo(_hidl_cb,
                         [&](const auto& cb) { return mImpl->getChargingStageAndDeadline(cb); });
}

Return<Result> BsVantorBattery::setProperty(int32_t category, int32_t id, int32_t value) {
    return PassthroughCall(*this, kSetProperty)
            .returning([&] { return mImpl->setProperty(category, id, value); }, category, id,
                       value);
}

Return<void> BsVantorBattery::getProperty(int32_t category, int32_t id, getProperty_cb _hidl_cb) {
    return PassthroughCall(*this, kGetProperty)
            .returningTo(
                    _hidl_cb, [&](const auto& cb) { return mImpl->getProperty(category, id, cb); },
                    category, id);
}

// ---- registration at load ----------------------------------------------------------------------

__attribute__((constructor)) static void static_constructor() {
    ::android::hardware::details::registerConstructors<IVantorBattery, BnHwVantorBattery,
                                                       BsVantorBattery>();
}

__attribute__((destructor)) static void static_destructor() {
    ::android::hardware::details::unregisterConstructors<IVantorBattery>();
}

}  // namespace V1_1
}  // namespace vantor_battery
}  // namespace vantor
}  // namespace vendor
