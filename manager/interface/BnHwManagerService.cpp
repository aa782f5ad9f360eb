#define LOG_TAG "vendor.vantor_vellumix@1.0::ManagerService"

// The stub of IManagerService: each method reads its request, calls the implementation and
// replies with the result.

#include <hidl/InterfaceSupport.h>
#include <vendor/vantor_vellumix/1.0/BnHwManagerService.h>
#include <vendor/vantor_vellumix/1.0/BnHwServiceStatusCallback.h>
#include <vendor/vantor_vellumix/1.0/BpHwServiceStatusCallback.h>

namespace vendor {
namespace vantor_vellumix {
namespace V1_0 {

using ::android::BAD_TYPE;
using ::android::OK;
using ::android::sp;
using ::android::status_t;
using ::android::hardware::hidl_string;
using ::android::hardware::hidl_vec;
using ::android::hardware::IBinder;
using ::android::hardware::Parcel;
using ::android::hardware::Return;
using ::android::hardware::Status;
using ::android::hardware::TransactCallback;
using ::android::hardware::details::InstrumentationEvent;
using ::android::hidl::base::V1_0::BnHwBase;
using Codes = ManagerServiceCodes;

namespace {

constexpr const char* kPackage = "vendor.vantor_vellumix";
constexpr const char* kVersion = "1.0";
constexpr const char* kInterface = "IManagerService";

}  // namespace

BnHwManagerService::BnHwManagerService(const sp<IManagerService>& _hidl_impl)
    : BnHwBase(_hidl_impl, "vendor.vantor_vellumix@1.0", "IManagerService"),
      _hidl_mImpl(_hidl_impl) {}

BnHwManagerService::~BnHwManagerService() = default;

status_t BnHwManagerService::_hidl_startService(BnHwBase* _hidl_this, const Parcel& _hidl_data,
                                                Parcel* _hidl_reply, TransactCallback _hidl_cb) {
    if (!_hidl_data.enforceInterface(IManagerService::descriptor)) return BAD_TYPE;
    int32_t service;
    sp<IBinder> _hidl_binder;
    status_t _hidl_err = _hidl_data.readInt32(&service);
    if (_hidl_err == OK) _hidl_err = _hidl_data.readNullableStrongBinder(&_hidl_binder);
    if (_hidl_err != OK) return _hidl_err;
    sp<IServiceStatusCallback> callback =
            ::android::hardware::fromBinder<IServiceStatusCallback, BpHwServiceStatusCallback,
                                            BnHwServiceStatusCallback>(_hidl_binder);

    HIDL_TRACE("HIDL::IManagerService::startService::server");
    std::vector<void*> _hidl_args{&service, &callback};
    _hidl_this->instrument(InstrumentationEvent::SERVER_API_ENTRY, kPackage, kVersion, kInterface,
                           "startService", &_hidl_args);

    Return<ManagerResult> _hidl_ret = static_cast<IManagerService*>(_hidl_this->getImpl().get())
                                              ->startService(service, callback);
    _hidl_ret.assertOk();
    ManagerResult _hidl_out_result = _hidl_ret;

    ::android::hardware::writeToParcel(Status::ok(), _hidl_reply);
    _hidl_err = _hidl_reply->writeInt32(static_cast<int32_t>(_hidl_out_result));
    std::vector<void*> _hidl_results{&_hidl_out_result};
    _hidl_this->instrument(InstrumentationEvent::SERVER_API_EXIT, kPackage, kVersion, kInterface,
                           "startService", &_hidl_results);
    _hidl_cb(*_hidl_reply);
    return _hidl_err;
}

status_t BnHwManagerService::_hidl_stopService(BnHwBase* _hidl_this, const Parcel& _hidl_data,
                                               Parcel* _hidl_reply, TransactCallback _hidl_cb) {
    if (!_hidl_data.enforceInterface(IManagerService::descriptor)) return BAD_TYPE;
    int32_t service;
    status_t _hidl_err = _hidl_data.readInt32(&service);
    if (_hidl_err != OK) return _hidl_err;

    HIDL_TRACE("HIDL::IManagerService::stopService::server");
    std::vector<void*> _hidl_args{&service};
    _hidl_this->instrument(InstrumentationEvent::SERVER_API_ENTRY, kPackage, kVersion, kInterface,
                           "stopService", &_hidl_args);

    Return<ManagerResult> _hidl_ret =
            static_cast<IManagerService*>(_hidl_this->getImpl().get())->stopService(service);
    _hidl_ret.assertOk();
    ManagerResult _hidl_out_result = _hidl_ret;

    ::android::hardware::writeToParcel(Status::ok(), _hidl_reply);
    _hidl_err = _hidl_reply->writeInt32(static_cast<int32_t>(_hidl_out_result));
    std::vector<void*> _hidl_results{&_hidl_out_result};
    _hidl_this->instrument(InstrumentationEvent::SERVER_API_EXIT, kPackage, kVersion, kInterface,
                           "stopService", &_hidl_results);
    _hidl_cb(*_hidl_reply);
    return _hidl_err;
}

status_t BnHwManagerService::_hidl_suspend(BnHwBase* _hidl_this, const Parcel& _hidl_data,
                                           Parcel* _hidl_reply, TransactCallback _hidl_cb) {
    if (!_hidl_data.enforceInterface(IManagerService::descriptor)) return BAD_TYPE;
    int32_t service;
    status_t _hidl_err = _hidl_data.readInt32(&service);
    if (_hidl_err != OK) return _hidl_err;

    HIDL_TRACE("HIDL::IManagerService::suspend::server");
    std::vector<void*> _hidl_args{&service};
    _hidl_this->instrument(InstrumentationEvent::SERVER_API_ENTRY, kPackage, kVersion, kInterface,
                           "suspend", &_hidl_args);

    Return<ManagerResult> _hidl_ret =
            static_cast<IManagerService*>(_hidl_this->getImpl().get())->suspend(service);
    _hidl_ret.assertOk();
    ManagerResult _hidl_out_result = _hidl_ret;

    ::android::hardware::writeToParcel(Status::ok(), _hidl_reply);
    _hidl_err = _hidl_reply->writeInt32(static_cast<int32_t>(_hidl_out_result));
    std::vector<void*> _hidl_results{&_hidl_out_result};
    _hidl_this->instrument(InstrumentationEvent::SERVER_API_EXIT, kPackage, kVersion, kInterface,
                           "suspend", &_hidl_results);
    _hidl_cb(*_hidl_reply);
    return _hidl_err;
}

status_t BnHwManagerService::_hidl_standby(BnHwBase* _hidl_this, const Parcel& _hidl_data,
                                           Parcel* _hidl_reply, TransactCallback _hidl_cb) {
    if (!_hidl_data.enforceInterface(IManagerService::descriptor)) return BAD_TYPE;
    int32_t service;
    status_t _hidl_err = _hidl_data.readInt32(&service);
    if (_hidl_err != OK) return _hidl_err;

    HIDL_TRACE("HIDL::IManagerService::standby::server");
    std::vector<void*> _hidl_args{&service};
    _hidl_this->instrument(InstrumentationEvent::SERVER_API_ENTRY, kPackage, kVersion, kInterface,
                           "standby", &_hidl_args);

    Return<ManagerResult> _hidl_ret =
            static_cast<IManagerService*>(_hidl_this->getImpl().get())->standby(service);
    _hidl_ret.assertOk();
    ManagerResult _hidl_out_result = _hidl_ret;

    ::android::hardware::writeToParcel(Status::ok(), _hidl_reply);
    _hidl_err = _hidl_reply->writeInt32(static_cast<int32_t>(_hidl_out_result));
    std::vector<void*> _hidl_results{&_hidl_out_result};
    _hidl_this->instrument(InstrumentationEvent::SERVER_API_EXIT, kPackage, kVersion, kInterface,
                           "standby", &_hidl_results);
    _hidl_cb(*_hidl_reply);
    return _hidl_err;
}

status_t BnHwManagerService::_hidl_resume(BnHwBase* _hidl_this, const Parcel& _hidl_data,
                                          Parcel* _hidl_reply, TransactCallback _hidl_cb) {
    if (!_hidl_data.enforceInterface(IManagerService::descriptor)) return BAD_TYPE;
    int32_t service;
    status_t _hidl_err = _hidl_data.readInt32(&service);
    if (_hidl_err != OK) return _hidl_err;

    HIDL_TRACE("HIDL::IManagerService::resume::server");
    std::vector<void*> _hidl_args{&service};
    _hidl_this->instrument(InstrumentationEvent::SERVER_API_ENTRY, kPackage, kVersion, kInterface,
                           "resume", &_hidl_args);

    Return<ManagerResult> _hidl_ret =
            static_cast<IManagerService*>(_hidl_this->getImpl().get())->resume(service);
    _hidl_ret.assertOk();
    ManagerResult _hidl_out_result = _hidl_ret;

    ::android::hardware::writeToParcel(Status::ok(), _hidl_reply);
    _hidl_err = _hidl_reply->writeInt32(static_cast<int32_t>(_hidl_out_result));
    std::vector<void*> _hidl_results{&_hidl_out_result};
    _hidl_this->instrument(InstrumentationEvent::SERVER_API_EXIT, kPackage, kVersion, kInterface,
                           "resume", &_hidl_results);
    _hidl_cb(*_hidl_reply);
    return _hidl_err;
}

status_t BnHwManagerService::_hidl_pushFile(BnHwBase* _hidl_this, const Parcel& _hidl_data,
                                            Parcel* _hidl_reply, TransactCallback _hidl_cb) {
    if (!_hidl_data.enforceInterface(IManagerService::descriptor)) return BAD_TYPE;
    int32_t service;
    hidl_vec<FileTransferRequest> requests;
    status_t _hidl_err = _hidl_data.readInt32(&service);
    if (_hidl_err == OK) {
        _hidl_err = ::android::hardware::readVector(
                _hidl_data, &requests, kMinFileTransferRequestSize, readFileTransferRequest);
    }
    if (_hidl_err != OK) return _hidl_err;

    HIDL_TRACE("HIDL::IManagerService::pushFile::server");
    std::vector<void*> _hidl_args{&service, &requests};
    _hidl_this->instrument(InstrumentationEvent::SERVER_API_ENTRY, kPackage, kVersion, kInterface,
                           "pushFile", &_hidl_args);

    Return<ManagerResult> _hidl_ret =
            static_cast<IManagerService*>(_hidl_this->getImpl().get())->pushFile(service, requests);
    _hidl_ret.assertOk();
    ManagerResult _hidl_out_result = _hidl_ret;

    ::android::hardware::writeToParcel(Status::ok(), _hidl_reply);
    _hidl_err = _hidl_reply->writeInt32(static_cast<int32_t>(_hidl_out_result));
    std::vector<void*> _hidl_results{&_hidl_out_result};
    _hidl_this->instrument(InstrumentationEvent::SERVER_API_EXIT, kPackage, kVersion, kInterface,
                           "pushFile", &_hidl_results);
    _hidl_cb(*_hidl_reply);
    return _hidl_err;
}

status_t BnHwManagerService::_hidl_deletePath(BnHwBase* _hidl_this, const Parcel& _hidl_data,
                                              Parcel* _hidl_reply, TransactCallback _hidl_cb) {
    if (!_hidl_data.enforceInterface(IManagerService::descriptor)) return BAD_TYPE;
    int32_t service;
    hidl_string path;
    status_t _hidl_err = _hidl_data.readInt32(&service);
    if (_hidl_err == OK) _hidl_err = ::android::hardware::readString(_hidl_data, &path);
    if (_hidl_err != OK) return _hidl_err;

    HIDL_TRACE("HIDL::IManagerService::deletePath::server");
    std::vector<void*> _hidl_args{&service, &path};
    _hidl_this->instrument(InstrumentationEvent::SERVER_API_ENTRY, kPackage, kVersion, kInterface,
                           "deletePath", &_hidl_args);

    Return<ManagerResult> _hidl_ret =
            static_cast<IManagerService*>(_hidl_this->getImpl().get())->deletePath(service, path);
    _hidl_ret.assertOk();
    ManagerResult _hidl_out_result = _hidl_ret;

    ::android::hardware::writeToParcel(Status::ok(), _hidl_reply);
    _hidl_err = _hidl_reply->writeInt32(static_cast<int32_t>(_hidl_out_result));
    std::vector<void*> _hidl_results{&_hidl_out_result};
    _hidl_this->instrument(InstrumentationEvent::SERVER_API_EXIT, kPackage, kVersion, kInterface,
                           "deletePath", &_hidl_results);
    _hidl_cb(*_hidl_reply);
    return _hidl_err;
}

status_t BnHwManagerService::_hidl_updateFirmware(BnHwBase* _hidl_this, const Parcel& _hidl_data,
                                                  Parcel* _hidl_reply, TransactCallback _hidl_cb) {
    if (!_hidl_data.enforceInterface(IManagerService::descriptor)) return BAD_TYPE;
    FirmwareUpdateRequest request;
    status_t _hidl_err = readFirmwareUpdateRequest(_hidl_data, &request);
    if (_hidl_err != OK) return _hidl_err;

    HIDL_TRACE("HIDL::IManagerService::updateFirmware::server");
    std::vector<void*> _hidl_args{&request};
    _hidl_this->instrument(InstrumentationEvent::SERVER_API_ENTRY, kPackage, kVersion, kInterface,
                           "updateFirmware", &_hidl_args);

    Return<ManagerResult> _hidl_ret =
            static_cast<IManagerService*>(_hidl_this->getImpl().get())->updateFirmware(request);
    _hidl_ret.assertOk();
    ManagerResult _hidl_out_result = _hidl_ret;

    ::android::hardware::writeToParcel(Status::ok(), _hidl_reply);
    _hidl_err = _hidl_reply->writeInt32(static_cast<int32_t>(_hidl_out_result));
    std::vector<void*> _hidl_results{&_hidl_out_result};
    _hidl_this->instrument(InstrumentationEvent::SERVER_API_EXIT, kPackage, kVersion, kInterface,
                           "updateFirmware", &_hidl_results);
    _hidl_cb(*_hidl_reply);
    return _hidl_err;
}

status_t BnHwManagerService::_hidl_useDynamicService(BnHwBase* _hidl_this, const Parcel& _hidl_data,
                                                     Parcel* _hidl_reply,
                                                     TransactCallback _hidl_cb) {
    if (!_hidl_data.enforceInterface(IManagerService::descriptor)) return BAD_TYPE;
    int32_t service;
    status_t _hidl_err = _hidl_data.readInt32(&service);
    if (_hidl_err != OK) return _hidl_err;

    HIDL_TRACE("HIDL::IManagerService::useDynamicService::server");
    std::vector<void*> _hidl_args{&service};
    _hidl_this->instrument(InstrumentationEvent::SERVER_API_ENTRY, kPackage, kVersion, kInterface,
                           "useDynamicService", &_hidl_args);

    Return<ManagerResult> _hidl_ret =
            static_cast<IManagerService*>(_hidl_this->getImpl().get())->useDynamicService(service);
    _hidl_ret.assertOk();
    ManagerResult _hidl_out_result = _hidl_ret;

    ::android::hardware::writeToParcel(Status::ok(), _hidl_reply);
    _hidl_err = _hidl_reply->writeInt32(static_cast<int32_t>(_hidl_out_result));
    std::vector<void*> _hidl_results{&_hidl_out_result};
    _hidl_this->instrument(InstrumentationEvent::SERVER_API_EXIT, kPackage, kVersion, kInterface,
                           "useDynamicService", &_hidl_results);
    _hidl_cb(*_hidl_reply);
    return _hidl_err;
}

status_t BnHwManagerService::_hidl_getThermalCondition(BnHwBase* _hidl_this,
                                                       const Parcel& _hidl_data,
                                                       Parcel* _hidl_reply,
                                                       TransactCallback _hidl_cb) {
    if (!_hidl_data.enforceInterface(IManagerService::descriptor)) return BAD_TYPE;

    HIDL_TRACE("HIDL::IManagerService::getThermalCondition::server");
    std::vector<void*> _hidl_args;
    _hidl_this->instrument(InstrumentationEvent::SERVER_API_ENTRY, kPackage, kVersion, kInterface,
                           "getThermalCondition", &_hidl_args);

    Return<ThermalCondition> _hidl_ret =
            static_cast<IManagerService*>(_hidl_this->getImpl().get())->getThermalCondition();
    _hidl_ret.assertOk();
    ThermalCondition _hidl_out_result = _hidl_ret;

    ::android::hardware::writeToParcel(Status::ok(), _hidl_reply);
    status_t _hidl_err = _hidl_reply->writeInt32(static_cast<int32_t>(_hidl_out_result));
    std::vector<void*> _hidl_results{&_hidl_out_result};
    _hidl_this->instrument(InstrumentationEvent::SERVER_API_EXIT, kPackage, kVersion, kInterface,
                           "getThermalCondition", &_hidl_results);
    _hidl_cb(*_hidl_reply);
    return _hidl_err;
}

status_t BnHwManagerService::onTransact(uint32_t _hidl_code, const Parcel& _hidl_data,
                                        Parcel* _hidl_reply, uint32_t _hidl_flags,
                                        TransactCallback _hidl_cb) {
    status_t _hidl_err = OK;
    switch (_hidl_code) {
        case Codes::kStartService:
            _hidl_err = _hidl_startService(this, _hidl_data, _hidl_reply, _hidl_cb);
            break;
        case Codes::kStopService:
            _hidl_err = _hidl_stopService(this, _hidl_data, _hidl_reply, _hidl_cb);
            break;
        case Codes::kSuspend:
            _hidl_err = _hidl_suspend(this, _hidl_data, _hidl_reply, _hidl_cb);
            break;
        case Codes::kStandby:
            _hidl_err = _hidl_standby(this, _hidl_data, _hidl_reply, _hidl_cb);
            break;
        case Codes::kResume:
            _hidl_err = _hidl_resume(this, _hidl_data, _hidl_reply, _hidl_cb);
            break;
        case Codes::kPushFile:
            _hidl_err = _hidl_pushFile(this, _hidl_data, _hidl_reply, _hidl_cb);
            break;
        case Codes::kDeletePath:
            _hidl_err = _hidl_deletePath(this, _hidl_data, _hidl_reply, _hidl_cb);
            break;
        case Codes::kUpdateFirmware:
            _hidl_err = _hidl_updateFirmware(this, _hidl_data, _hidl_reply, _hidl_cb);
            break;
        case Codes::kUseDynamicService:
            _hidl_err = _hidl_useDynamicService(this, _hidl_data, _hidl_reply, _hidl_cb);
            break;
        case Codes::kGetThermalCondition:
            _hidl_err = _hidl_getThermalCondition(this, _hidl_data, _hidl_reply, _hidl_cb);
            break;
        default:
            return BnHwBase::onTransact(_hidl_code, _hidl_data, _hidl_reply, _hidl_flags, _hidl_cb);
    }
    return ::android::hardware::details::answerUnexpectedNull(_hidl_err, _hidl_reply);
}

}  // namespace V1_0
}  // namespace vantor_vellumix
}  // namespace vendor
