#define LOG_TAG "vendor.vantor.vantor_battery@1.1::VantorBattery"

#include <hidl/InterfaceSupport.h>
#include <hidl/ServiceManagement.h>
#include <log/log.h>
#include <vendor/vantor/vantor_battery/1.1/BnHwVantorBattery.h>
#include <vendor/vantor/vantor_battery/1.1/BpHwVantorBattery.h>
#include <vendor/vantor/vantor_battery/1.1/BsVantorBattery.h>

namespace vendor {
namespace vantor {
namespace vantor_battery {
namespace V1_1 {

using ::android::BAD_TYPE;
using ::android::OK;
using ::android::sp;
using ::android::status_t;
using ::android::hardware::hidl_array;
using ::android::hardware::IBinder;
using ::android::hardware::Parcel;
using ::android::hardware::Return;
using ::android::hardware::Status;
using ::android::hardware::TransactCallback;
using ::android::hardware::Void;
using ::android::hardware::details::HidlInstrumentor;
using ::android::hardware::details::InstrumentationEvent;
using ::android::hardware::details::kIBaseHash;
using ::android::hidl::base::V1_0::BnHwBase;
using ::android::hidl::base::V1_0::IBase;
namespace V1_0 = ::vendor::vantor::vantor_battery::V1_0;

namespace {

constexpr const char* kPackage = "vendor.vantor.vantor_battery";
constexpr const char* kVersion = "1.1";
constexpr const char* kInterface = "IVantorBattery";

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

const char* IVantorBattery::descriptor = "vendor.vantor.vantor_battery@1.1::IVantorBattery";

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

Return<Result> BpHwVantorBattery::_hidl_setProperty(IBinder* _hidl_remote,
                                                    HidlInstrumentor* _hidl_this_instrumentor,
                                                    int32_t category, int32_t id, int32_t value) {
    HIDL_TRACE("HIDL::IVantorBattery::setProperty::client");
    std::vector<void*> _hidl_args{&category, &id, &value};
    _hidl_this_instrumentor->instrument(InstrumentationEvent::CLIENT_API_ENTRY, kPackage, kVersion,
                                        kInterface, "setProperty", &_hidl_args);

    Parcel _hidl_data;
    Parcel _hidl_reply;
    status_t _hidl_err = _hidl_data.writeInterfaceToken(IVantorBattery::descriptor);
    if (_hidl_err == OK) _hidl_err = _hidl_data.writeInt32(category);
    if (_hidl_err == OK) _hidl_err = _hidl_data.writeInt32(id);
    if (_hidl_err == OK) _hidl_err = _hidl_data.writeInt32(value);
    if (_hidl_err != OK) return Status::fromStatusT(_hidl_err);

    Status _hidl_status = ::android::hardware::details::callRemote(_hidl_remote, kSetProperty,
                                                                   _hidl_data, &_hidl_reply);
    if (!_hidl_status.isOk()) return _hidl_status;
    Result _hidl_out_result;
    _hidl_err = _hidl_reply.readUint8(reinterpret_cast<uint8_t*>(&_hidl_out_result));
    if (_hidl_err != OK) return Status::fromStatusT(_hidl_err);

    std::vector<void*> _hidl_results{&_hidl_out_result};
    _hidl_this_instrumentor->instrument(InstrumentationEvent::CLIENT_API_EXIT, kPackage, kVersion,
                                        kInterface, "setProperty", &_hidl_results);
    return _hidl_out_result;
}

Return<void> BpHwVantorBattery::_hidl_getProperty(IBinder* _hidl_remote,
                                                  HidlInstrumentor* _hidl_this_instrumentor,
                                                  int32_t category, int32_t id,
                                                  getProperty_cb _hidl_cb) {
    HIDL_TRACE("HIDL::IVantorBattery::getProperty::client");
    std::vector<void*> _hidl_args{&category, &id};
    _hidl_this_instrumentor->instrument(InstrumentationEvent::CLIENT_API_ENTRY, kPackage, kVersion,
                                        kInterface, "getProperty", &_hidl_args);

    Parcel _hidl_data;
    Parcel _hidl_reply;
    status_t _hidl_err = _hidl_data.writeInterfaceToken(IVantorBattery::descriptor);
    if (_hidl_err == OK) _hidl_err = _hidl_data.writeInt32(category);
    if (_hidl_err == OK) _hidl_err = _hidl_data.writeInt32(id);
    if (_hidl_err != OK) return Status::fromStatusT(_hidl_err);

    Status _hidl_status = ::android::hardware::details::callRemote(_hidl_remote, kGetProperty,
                                                                   _hidl_data, &_hidl_reply);
    if (!_hidl_status.isOk()) return _hidl_status;
    Result _hidl_out_result;
    int32_t _hidl_out_value;
    _hidl_err = _hidl_reply.readUint8(reinterpret_cast<uint8_t*>(&_hidl_out_result));
    if (_hidl_err == OK) _hidl_err = _hidl_reply.readInt32(&_hidl_out_value);
    if (_hidl_err != OK) return Status::fromStatusT(_hidl_err);

    _hidl_cb(_hidl_out_result, _hidl_out_value);
    std::vector<void*> _hidl_results{&_hidl_out_result, &_hidl_out_value};
    _hidl_this_instrumentor->instrument(InstrumentationEvent::CLIENT_API_EXIT, kPackage, kVersion,
                                        kInterface, "getProperty", &_hidl_results);
    return Void();
}

Return<Result> BpHwVantorBattery::setChargingDeadline(int32_t deadline) {
    return V1_0::BpHwVantorBattery::_hidl_setChargingDeadline(remote(), this, deadline);
}

Return<void> BpHwVantorBattery::getChargingStageAndDeadline(
        getChargingStageAndDeadline_cb _hidl_cb) {
    return V1_0::BpHwVantorBattery::_hidl_getChargingStageAndDeadline(remote(), this, _hidl_cb);
}

Return<Result> BpHwVantorBattery::setProperty(int32_t category, int32_t id, int32_t value) {
    return _hidl_setProperty(remote(), this, category, id, value);
}

Return<void> BpHwVantorBattery::getProperty(int32_t category, int32_t id, getProperty_cb _hidl_cb) {
    return _hidl_getProperty(remote(), this, category, id, _hidl_cb);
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

status_t BnHwVantorBattery::_hidl_setProperty(BnHwBase* _hidl_this, const Parcel& _hidl_data,
                                              Parcel* _hidl_reply, TransactCallback _hidl_cb) {
    if (!_hidl_data.enforceInterface(IVantorBattery::descriptor)) return BAD_TYPE;
    int32_t category, id, value;
    status_t _hidl_err = _hidl_data.readInt32(&category);
    if (_hidl_err == OK) _hidl_err = _hidl_data.readInt32(&id);
    if (_hidl_err == OK) _hidl_err = _hidl_data.readInt32(&value);
    if (_hidl_err != OK) return _hidl_err;

    HIDL_TRACE("HIDL::IVantorBattery::setProperty::server");
    std::vector<void*> _hidl_args{&category, &id, &value};
    _hidl_this->instrument(InstrumentationEvent::SERVER_API_ENTRY, kPackage, kVersion, kInterface,
                           "setProperty", &_hidl_args);

    Result _hidl_out_result = static_cast<IVantorBattery*>(_hidl_this->getImpl().get())
                                      ->setProperty(category, id, value);

    ::android::hardware::writeToParcel(Status::ok(), _hidl_reply);
    _hidl_err = _hidl_reply->writeUint8(static_cast<uint8_t>(_hidl_out_result));
    std::vector<void*> _hidl_results{&_hidl_out_result};
    _hidl_this->instrument(InstrumentationEvent::SERVER_API_EXIT, kPackage, kVersion, kInterface,
                           "setProperty", &_hidl_results);
    _hidl_cb(*_hidl_reply);
    return _hidl_err;
}

status_t BnHwVantorBattery::_hidl_getProperty(BnHwBase* _hidl_this, const Parcel& _hidl_data,
                                              Parcel* _hidl_reply, TransactCallback _hidl_cb) {
    if (!_hidl_data.enforceInterface(IVantorBattery::descriptor)) return BAD_TYPE;
    int32_t category, id;
    status_t _hidl_err = _hidl_data.readInt32(&category);
    if (_hidl_err == OK) _hidl_err = _hidl_data.readInt32(&id);
    if (_hidl_err != OK) return _hidl_err;

    HIDL_TRACE("HIDL::IVantorBattery::getProperty::server");
    std::vector<void*> _hidl_args{&category, &id};
    _hidl_this->instrument(InstrumentationEvent::SERVER_API_ENTRY, kPackage, kVersion, kInterface,
                           "getProperty", &_hidl_args);

    bool _hidl_callbackCalled = false;
    Return<void> _hidl_ret =
            static_cast<IVantorBattery*>(_hidl_this->getImpl().get())
                    ->getProperty(category, id, [&](Result result, int32_t value) {
                        if (_hidl_callbackCalled) {
                            LOG_ALWAYS_FATAL(
                                    "getProperty: _hidl_cb called a second time, but must be "
                                    "called once.");
                        }
                        _hidl_callbackCalled = true;
                        ::android::hardware::writeToParcel(Status::ok(), _hidl_reply);
                        _hidl_err = _hidl_reply->writeUint8(static_cast<uint8_t>(result));
                        if (_hidl_err == OK) _hidl_err = _hidl_reply->writeInt32(value);
                        std::vector<void*> _hidl_results{&result, &value};
                        _hidl_this->instrument(InstrumentationEvent::SERVER_API_EXIT, kPackage,
                                               kVersion, kInterface, "getProperty", &_hidl_results);
                        _hidl_cb(*_hidl_reply);
                    });
    _hidl_ret.assertOk();
    if (!_hidl_callbackCalled) {
        LOG_ALWAYS_FATAL("getProperty: _hidl_cb not called, but must be called once.");
    }
    return _hidl_err;
}

status_t BnHwVantorBattery::onTransact(uint32_t _hidl_code, const Parcel& _hidl_data,
                                       Parcel* _hidl_reply, uint32_t _hidl_flags,
                                       TransactCallback _hidl_cb) {
    status_t _hidl_err = OK;
    switch (_hidl_code) {
        case kSetChargingDeadline:
            _hidl_err = V1_0::BnHwVantorBattery::_hidl_setChargingDeadline(this, _hidl_data,
                                                                           _hidl_reply, _hidl_cb);
            break;
        case kGetChargingStageAndDeadline:
            _hidl_err = V1_0::BnHwVantorBattery::_hidl_getChargingStageAndDeadline(
                    this, _hidl_data, _hidl_reply, _hidl_cb);
            break;
        case kSetProperty:
            _hidl_err = _hidl_setProperty(this, _hidl_data, _hidl_reply, _hidl_cb);
            break;
        case kGetProperty:
            _hidl_err = _hidl_getProperty(this, _hidl_data, _hidl_reply, _hidl_cb);
            break;
        default:
            return BnHwBase::onTransact(_hidl_code, _hidl_data, _hidl_reply, _hidl_flags, _hidl_cb);
    }
    return ::android::hardware::details::answerUnexpectedNull(_hidl_err, _hidl_reply);
}

// ---- BsVantorBattery ---------------------------------------------------------------------------

BsVantorBattery::BsVantorBattery(const sp<IVantorBattery> impl)
    : BsInterface<IVantorBattery>(impl, "vendor.vantor.vantor_battery@1.1", "IVantorBattery") {}

// The methods of 1.0 run 1.0's code, reported under this version.
Return<Result> BsVantorBattery::setChargingDeadline(int32_t deadline) {
    return V1_0::BsVantorBattery::_hidl_setChargingDeadline(mImpl.get(), *this, kVersion, deadline);
}

Return<void> BsVantorBattery::getChargingStageAndDeadline(getChargingStageAndDeadline_cb _hidl_cb) {
    return V1_0::BsVantorBattery::_hidl_getChargingStageAndDeadline(mImpl.get(), *this, kVersion,
                                                                    _hidl_cb);
}

Return<Result> BsVantorBattery::setProperty(int32_t category, int32_t id, int32_t value) {
    HIDL_TRACE("HIDL::IVantorBattery::setProperty::passthrough");
    std::vector<void*> _hidl_args{&category, &id, &value};
    instrument(InstrumentationEvent::PASSTHROUGH_ENTRY, kPackage, kVersion, kInterface,
               "setProperty", &_hidl_args);
    Return<Result> _hidl_return = mImpl->setProperty(category, id, value);
    if (_hidl_return.isOkUnchecked()) {
        Result _hidl_out_result = _hidl_return.withDefault(Result::UNKNOWN_ERROR);
        std::vector<void*> _hidl_results{&_hidl_out_result};
        instrument(InstrumentationEvent::PASSTHROUGH_EXIT, kPackage, kVersion, kInterface,
                   "setProperty", &_hidl_results);
    }
    return _hidl_return;
}

Return<void> BsVantorBattery::getProperty(int32_t category, int32_t id, getProperty_cb _hidl_cb) {
    HIDL_TRACE("HIDL::IVantorBattery::getProperty::passthrough");
    std::vector<void*> _hidl_args{&category, &id};
    instrument(InstrumentationEvent::PASSTHROUGH_ENTRY, kPackage, kVersion, kInterface,
               "getProperty", &_hidl_args);
    return mImpl->getProperty(category, id, [&](Result result, int32_t value) {
        std::vector<void*> _hidl_results{&result, &value};
        instrument(InstrumentationEvent::PASSTHROUGH_EXIT, kPackage, kVersion, kInterface,
                   "getProperty", &_hidl_results);
        _hidl_cb(result, value);
    });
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
