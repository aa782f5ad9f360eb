#define LOG_TAG "vendor.vantor.vantor_battery@1.0::VantorBattery"

#include <hidl/InterfaceSupport.h>
#include <hidl/ServiceManagement.h>
#include <log/log.h>
#include <vendor/vantor/vantor_battery/1.0/BnHwVantorBattery.h>
#include <vendor/vantor/vantor_battery/1.0/BpHwVantorBattery.h>
#include <vendor/vantor/vantor_battery/1.0/BsVantorBattery.h>

namespace vendor {
namespace vantor {
namespace vantor_battery {
namespace V1_0 {

using ::android::BAD_TYPE;
using ::android::OK;
using ::android::sp;
using ::android::status_t;
using ::android::hardware::hidl_array;
using ::android::hardware::hidl_string;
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

namespace {

constexpr const char* kPackage = "vendor.vantor.vantor_battery";
constexpr const char* kVersion = "1.0";
constexpr const char* kInterface = "IVantorBattery";

}  // namespace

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

const char* IVantorBattery::descriptor = "vendor.vantor.vantor_battery@1.0::IVantorBattery";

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

Return<Result> BpHwVantorBattery::_hidl_setChargingDeadline(
        IBinder* _hidl_remote, HidlInstrumentor* _hidl_this_instrumentor, int32_t deadline) {
    HIDL_TRACE("HIDL::IVantorBattery::setChargingDeadline::client");
    std::vector<void*> _hidl_args{&deadline};
    _hidl_this_instrumentor->instrument(InstrumentationEvent::CLIENT_API_ENTRY, kPackage, kVersion,
                                        kInterface, "setChargingDeadline", &_hidl_args);

    Parcel _hidl_data;
    Parcel _hidl_reply;
    status_t _hidl_err = _hidl_data.writeInterfaceToken(IVantorBattery::descriptor);
    if (_hidl_err == OK) _hidl_err = _hidl_data.writeInt32(deadline);
    if (_hidl_err != OK) return Status::fromStatusT(_hidl_err);

    Status _hidl_status = ::android::hardware::details::callRemote(
            _hidl_remote, kSetChargingDeadline, _hidl_data, &_hidl_reply);
    if (!_hidl_status.isOk()) return _hidl_status;
    Result _hidl_out_result;
    _hidl_err = _hidl_reply.readUint8(reinterpret_cast<uint8_t*>(&_hidl_out_result));
    if (_hidl_err != OK) return Status::fromStatusT(_hidl_err);

    std::vector<void*> _hidl_results{&_hidl_out_result};
    _hidl_this_instrumentor->instrument(InstrumentationEvent::CLIENT_API_EXIT, kPackage, kVersion,
                                        kInterface, "setChargingDeadline", &_hidl_results);
    return _hidl_out_result;
}

Return<void> BpHwVantorBattery::_hidl_getChargingStageAndDeadline(
        IBinder* _hidl_remote, HidlInstrumentor* _hidl_this_instrumentor,
        getChargingStageAndDeadline_cb _hidl_cb) {
    HIDL_TRACE("HIDL::IVantorBattery::getChargingStageAndDeadline::client");
    std::vector<void*> _hidl_args;
    _hidl_this_instrumentor->instrument(InstrumentationEvent::CLIENT_API_ENTRY, kPackage, kVersion,
                                        kInterface, "getChargingStageAndDeadline", &_hidl_args);

    Parcel _hidl_data;
    Parcel _hidl_reply;
    status_t _hidl_err = _hidl_data.writeInterfaceToken(IVantorBattery::descriptor);
    if (_hidl_err != OK) return Status::fromStatusT(_hidl_err);

    Status _hidl_status = ::android::hardware::details::callRemote(
            _hidl_remote, kGetChargingStageAndDeadline, _hidl_data, &_hidl_reply);
    if (!_hidl_status.isOk()) return _hidl_status;
    Result _hidl_out_result;
    hidl_string _hidl_out_stage;
    int32_t _hidl_out_deadline;
    _hidl_err = _hidl_reply.readUint8(reinterpret_cast<uint8_t*>(&_hidl_out_result));
    if (_hidl_err == OK) _hidl_err = ::android::hardware::readString(_hidl_reply, &_hidl_out_stage);
    if (_hidl_err == OK) _hidl_err = _hidl_reply.readInt32(&_hidl_out_deadline);
    if (_hidl_err != OK) return Status::fromStatusT(_hidl_err);

    _hidl_cb(_hidl_out_result, _hidl_out_stage, _hidl_out_deadline);
    std::vector<void*> _hidl_results{&_hidl_out_result, &_hidl_out_stage, &_hidl_out_deadline};
    _hidl_this_instrumentor->instrument(InstrumentationEvent::CLIENT_API_EXIT, kPackage, kVersion,
                                        kInterface, "getChargingStageAndDeadline", &_hidl_results);
    return Void();
}

Return<Result> BpHwVantorBattery::setChargingDeadline(int32_t deadline) {
    return _hidl_setChargingDeadline(remote(), this, deadline);
}

Return<void> BpHwVantorBattery::getChargingStageAndDeadline(
        getChargingStageAndDeadline_cb _hidl_cb) {
    return _hidl_getChargingStageAndDeadline(remote(), this, _hidl_cb);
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

status_t BnHwVantorBattery::_hidl_setChargingDeadline(BnHwBase* _hidl_this,
                                                      const Parcel& _hidl_data, Parcel* _hidl_reply,
                                                      TransactCallback _hidl_cb) {
    if (!_hidl_data.enforceInterface(IVantorBattery::descriptor)) return BAD_TYPE;
    int32_t deadline;
    status_t _hidl_err = _hidl_data.readInt32(&deadline);
    if (_hidl_err != OK) return _hidl_err;

    HIDL_TRACE("HIDL::IVantorBattery::setChargingDeadline::server");
    std::vector<void*> _hidl_args{&deadline};
    _hidl_this->instrument(InstrumentationEvent::SERVER_API_ENTRY, kPackage, kVersion, kInterface,
                           "setChargingDeadline", &_hidl_args);

    Result _hidl_out_result = static_cast<IVantorBattery*>(_hidl_this->getImpl().get())
                                      ->setChargingDeadline(deadline);

    ::android::hardware::writeToParcel(Status::ok(), _hidl_reply);
    _hidl_err = _hidl_reply->writeUint8(static_cast<uint8_t>(_hidl_out_result));
    std::vector<void*> _hidl_results{&_hidl_out_result};
    _hidl_this->instrument(InstrumentationEvent::SERVER_API_EXIT, kPackage, kVersion, kInterface,
                           "setChargingDeadline", &_hidl_results);
    _hidl_cb(*_hidl_reply);
    return _hidl_err;
}

status_t BnHwVantorBattery::_hidl_getChargingStageAndDeadline(BnHwBase* _hidl_this,
                                                              const Parcel& _hidl_data,
                                                              Parcel* _hidl_reply,
                                                              TransactCallback _hidl_cb) {
    if (!_hidl_data.enforceInterface(IVantorBattery::descriptor)) return BAD_TYPE;

    HIDL_TRACE("HIDL::IVantorBattery::getChargingStageAndDeadline::server");
    std::vector<void*> _hidl_args;
    _hidl_this->instrument(InstrumentationEvent::SERVER_API_ENTRY, kPackage, kVersion, kInterface,
                           "getChargingStageAndDeadline", &_hidl_args);

    bool _hidl_callbackCalled = false;
    status_t _hidl_err = OK;
    Return<void> _hidl_ret =
            static_cast<IVantorBattery*>(_hidl_this->getImpl().get())
                    ->getChargingStageAndDeadline([&](Result result, const hidl_string& stage,
                                                      int32_t deadline) {
                        if (_hidl_callbackCalled) {
                            LOG_ALWAYS_FATAL(
                                    "getChargingStageAndDeadline: _hidl_cb called a second "
                                    "time, but must be called once.");
                        }
                        _hidl_callbackCalled = true;
                        ::android::hardware::writeToParcel(Status::ok(), _hidl_reply);
                        _hidl_err = _hidl_reply->writeUint8(static_cast<uint8_t>(result));
                        if (_hidl_err == OK) {
                            _hidl_err = ::android::hardware::writeString(_hidl_reply, stage);
                        }
                        if (_hidl_err == OK) _hidl_err = _hidl_reply->writeInt32(deadline);
                        std::vector<void*> _hidl_results{&result, const_cast<hidl_string*>(&stage),
                                                         &deadline};
                        _hidl_this->instrument(InstrumentationEvent::SERVER_API_EXIT, kPackage,
                                               kVersion, kInterface, "getChargingStageAndDeadline",
                                               &_hidl_results);
                        _hidl_cb(*_hidl_reply);
                    });
    _hidl_ret.assertOk();
    if (!_hidl_callbackCalled) {
        LOG_ALWAYS_FATAL(
                "getChargingStageAndDeadline: _hidl_cb not called, but must be called once.");
    }
    return _hidl_err;
}

status_t BnHwVantorBattery::onTransact(uint32_t _hidl_code, const Parcel& _hidl_data,
                                       Parcel* _hidl_reply, uint32_t _hidl_flags,
                                       TransactCallback _hidl_cb) {
    status_t _hidl_err = OK;
    switch (_hidl_code) {
        case kSetChargingDeadline:
            _hidl_err = _hidl_setChargingDeadline(this, _hidl_data, _hidl_reply, _hidl_cb);
            break;
        case kGetChargingStageAndDeadline:
            _hidl_err = _hidl_getChargingStageAndDeadline(this, _hidl_data, _hidl_reply, _hidl_cb);
            break;
        default:
            return BnHwBase::onTransact(_hidl_code, _hidl_data, _hidl_reply, _hidl_flags, _hidl_cb);
    }
    return ::android::hardware::details::answerUnexpectedNull(_hidl_err, _hidl_reply);
}

// ---- BsVantorBattery ---------------------------------------------------------------------------

BsVantorBattery::BsVantorBattery(const sp<IVantorBattery> impl)
    : BsInterface<IVantorBattery>(impl, "vendor.vantor.vantor_battery@1.0", "IVantorBattery") {}

Return<Result> BsVantorBattery::_hidl_setChargingDeadline(
        IVantorBattery* _hidl_impl, const HidlInstrumentor& _hidl_instrumentor,
        const char* _hidl_version, int32_t deadline) {
    HIDL_TRACE("HIDL::IVantorBattery::setChargingDeadline::passthrough");
    std::vector<void*> _hidl_args{&deadline};
    _hidl_instrumentor.instrument(InstrumentationEvent::PASSTHROUGH_ENTRY, kPackage, _hidl_version,
                                  kInterface, "setChargingDeadline", &_hidl_args);
    Return<Result> _hidl_return = _hidl_impl->setChargingDeadline(deadline);
    if (_hidl_return.isOkUnchecked()) {
        Result _hidl_out_result = _hidl_return.withDefault(Result::UNKNOWN_ERROR);
        std::vector<void*> _hidl_results{&_hidl_out_result};
        _hidl_instrumentor.instrument(InstrumentationEvent::PASSTHROUGH_EXIT, kPackage,
                                      _hidl_version, kInterface, "setChargingDeadline",
                                      &_hidl_results);
    }
    return _hidl_return;
}

Return<void> BsVantorBattery::_hidl_getChargingStageAndDeadline(
        IVantorBattery* _hidl_impl, const HidlInstrumentor& _hidl_instrumentor,
        const char* _hidl_version, getChargingStageAndDeadline_cb _hidl_cb) {
    HIDL_TRACE("HIDL::IVantorBattery::getChargingStageAndDeadline::passthrough");
    std::vector<void*> _hidl_args;
    _hidl_instrumentor.instrument(InstrumentationEvent::PASSTHROUGH_ENTRY, kPackage, _hidl_version,
                                  kInterface, "getChargingStageAndDeadline", &_hidl_args);
    return _hidl_impl->getChargingStageAndDeadline([&](Result result, const hidl_string& stage,
                                                       int32_t deadline) {
        std::vector<void*> _hidl_results{&result, const_cast<hidl_string*>(&stage), &deadline};
        _hidl_instrumentor.instrument(InstrumentationEvent::PASSTHROUGH_EXIT, kPackage,
                                      _hidl_version, kInterface, "getChargingStageAndDeadline",
                                      &_hidl_results);
        _hidl_cb(result, stage, deadline);
    });
}

Return<Result> BsVantorBattery::setChargingDeadline(int32_t deadline) {
    return _hidl_setChargingDeadline(mImpl.get(), *this, kVersion, deadline);
}

Return<void> BsVantorBattery::getChargingStageAndDeadline(getChargingStageAndDeadline_cb _hidl_cb) {
    return _hidl_getChargingStageAndDeadline(mImpl.get(), *this, kVersion, _hidl_cb);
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
