#define LOG_TAG "vendor.vantor_vellumix@1.0::ManagerService"

// IManagerService's statics, its proxy and pass-through wrapper, and the registration of its stub
// and wrapper at load. The stub is in BnHwManagerService.cpp.

#include <hidl/InterfaceSupport.h>
#include <hidl/ServiceManagement.h>
#include <vendor/vantor_vellumix/1.0/BnHwManagerService.h>
#include <vendor/vantor_vellumix/1.0/BpHwManagerService.h>
#include <vendor/vantor_vellumix/1.0/BsManagerService.h>

namespace vendor {
namespace vantor_vellumix {
namespace V1_0 {

using ::android::OK;
using ::android::sp;
using ::android::status_t;
using ::android::hardware::hidl_array;
using ::android::hardware::hidl_string;
using ::android::hardware::hidl_vec;
using ::android::hardware::IBinder;
using ::android::hardware::Parcel;
using ::android::hardware::Return;
using ::android::hardware::Status;
using ::android::hardware::Void;
using ::android::hardware::details::HidlInstrumentor;
using ::android::hardware::details::InstrumentationEvent;
using ::android::hardware::details::kIBaseHash;
using ::android::hidl::base::V1_0::IBase;
using Codes = ManagerServiceCodes;

namespace {

constexpr const char* kPackage = "vendor.vantor_vellumix";
constexpr const char* kVersion = "1.0";
constexpr const char* kInterface = "IManagerService";

// SHA-256 of IManagerService.hal.
const uint8_t kHash[32] = {0x30, 0xb4, 0x17, 0xcc, 0xdd, 0x9a, 0x98, 0x31, 0x9a, 0x6c, 0x23,
                           0xfe, 0x16, 0x86, 0xbc, 0x93, 0x41, 0x75, 0x79, 0xad, 0xd2, 0x06,
                           0xd0, 0x01, 0x04, 0xea, 0x87, 0x59, 0xb7, 0x15, 0x14, 0xec};

}  // namespace

// ---- IManagerService ----------------------------------------------------------------------------

const char* IManagerService::descriptor = "vendor.vantor_vellumix@1.0::IManagerService";

Return<void> IManagerService::interfaceChain(interfaceChain_cb _hidl_cb) {
    _hidl_cb({IManagerService::descriptor, IBase::descriptor});
    return Void();
}

Return<void> IManagerService::interfaceDescriptor(interfaceDescriptor_cb _hidl_cb) {
    _hidl_cb(IManagerService::descriptor);
    return Void();
}

Return<void> IManagerService::getHashChain(getHashChain_cb _hidl_cb) {
    _hidl_cb({hidl_array<uint8_t, 32>(kHash), hidl_array<uint8_t, 32>(kIBaseHash)});
    return Void();
}

Return<sp<IManagerService>> IManagerService::castFrom(const sp<IManagerService>& parent, bool) {
    return parent;
}

Return<sp<IManagerService>> IManagerService::castFrom(const sp<IBase>& parent, bool emitError) {
    return ::android::hardware::castInterface<IManagerService, IBase, BpHwManagerService>(
            parent, IManagerService::descriptor, emitError);
}

sp<IManagerService> IManagerService::tryGetService(const std::string& serviceName, bool getStub) {
    return ::android::hardware::details::getServiceInternal<BpHwManagerService>(serviceName, false,
                                                                                getStub);
}

sp<IManagerService> IManagerService::getService(const std::string& serviceName, bool getStub) {
    return ::android::hardware::details::getServiceInternal<BpHwManagerService>(serviceName, true,
                                                                                getStub);
}

status_t IManagerService::registerAsService(const std::string& serviceName) {
    return ::android::hardware::details::registerAsServiceInternal(this, serviceName);
}

bool IManagerService::registerForNotifications(
        const std::string& serviceName,
        const sp<::android::hidl::manager::V1_0::IServiceNotification>& notification) {
    return ::android::hardware::details::registerForNotificationsInternal(
            IManagerService::descriptor, serviceName, notification);
}

std::string toString(const sp<IManagerService>& o) {
    return ::android::hardware::details::interfaceToString(o);
}

// ---- BpHwManagerService -------------------------------------------------------------------------

BpHwManagerService::BpHwManagerService(const sp<IBinder>& _hidl_impl)
    : ::android::hardware::BpInterface<IManagerService>(_hidl_impl),
      HidlInstrumentor("vendor.vantor_vellumix@1.0", "IManagerService") {}

Return<ManagerResult> BpHwManagerService::_hidl_startService(
        IBinder* _hidl_remote, HidlInstrumentor* _hidl_this_instrumentor, int32_t service,
        const sp<IServiceStatusCallback>& callback) {
    HIDL_TRACE("HIDL::IManagerService::startService::client");
    std::vector<void*> _hidl_args{&service, const_cast<sp<IServiceStatusCallback>*>(&callback)};
    _hidl_this_instrumentor->instrument(InstrumentationEvent::CLIENT_API_ENTRY, kPackage, kVersion,
                                        kInterface, "startService", &_hidl_args);

    Parcel _hidl_data;
    Parcel _hidl_reply;
    status_t _hidl_err = _hidl_data.writeInterfaceToken(IManagerService::descriptor);
    if (_hidl_err == OK) _hidl_err = _hidl_data.writeInt32(service);
    if (_hidl_err == OK) {
        _hidl_err = _hidl_data.writeStrongBinder(
                callback == nullptr ? nullptr : ::android::hardware::toBinder(callback));
    }
    if (_hidl_err != OK) return Status::fromStatusT(_hidl_err);

    Status _hidl_status = ::android::hardware::details::callRemote(
            _hidl_remote, Codes::kStartService, _hidl_data, &_hidl_reply);
    if (!_hidl_status.isOk()) return _hidl_status;
    ManagerResult _hidl_out_result;
    _hidl_err = _hidl_reply.readInt32(reinterpret_cast<int32_t*>(&_hidl_out_result));
    if (_hidl_err != OK) return Status::fromStatusT(_hidl_err);

    std::vector<void*> _hidl_results{&_hidl_out_result};
    _hidl_this_instrumentor->instrument(InstrumentationEvent::CLIENT_API_EXIT, kPackage, kVersion,
                                        kInterface, "startService", &_hidl_results);
    return _hidl_out_result;
}

Return<ManagerResult> BpHwManagerService::_hidl_stopService(
        IBinder* _hidl_remote, HidlInstrumentor* _hidl_this_instrumentor, int32_t service) {
    HIDL_TRACE("HIDL::IManagerService::stopService::client");
    std::vector<void*> _hidl_args{&service};
    _hidl_this_instrumentor->instrument(InstrumentationEvent::CLIENT_API_ENTRY, kPackage, kVersion,
                                        kInterface, "stopService", &_hidl_args);

    Parcel _hidl_data;
    Parcel _hidl_reply;
    status_t _hidl_err = _hidl_data.writeInterfaceToken(IManagerService::descriptor);
    if (_hidl_err == OK) _hidl_err = _hidl_data.writeInt32(service);
    if (_hidl_err != OK) return Status::fromStatusT(_hidl_err);

    Status _hidl_status = ::android::hardware::details::callRemote(
            _hidl_remote, Codes::kStopService, _hidl_data, &_hidl_reply);
    if (!_hidl_status.isOk()) return _hidl_status;
    ManagerResult _hidl_out_result;
    _hidl_err = _hidl_reply.readInt32(reinterpret_cast<int32_t*>(&_hidl_out_result));
    if (_hidl_err != OK) return Status::fromStatusT(_hidl_err);

    std::vector<void*> _hidl_results{&_hidl_out_result};
    _hidl_this_instrumentor->instrument(InstrumentationEvent::CLIENT_API_EXIT, kPackage, kVersion,
                                        kInterface, "stopService", &_hidl_results);
    return _hidl_out_result;
}

Return<ManagerResult> BpHwManagerService::_hidl_suspend(IBinder* _hidl_remote,
                                                        HidlInstrumentor* _hidl_this_instrumentor,
                                                        int32_t service) {
    HIDL_TRACE("HIDL::IManagerService::suspend::client");
    std::vector<void*> _hidl_args{&service};
    _hidl_this_instrumentor->instrument(InstrumentationEvent::CLIENT_API_ENTRY, kPackage, kVersion,
                                        kInterface, "suspend", &_hidl_args);

    Parcel _hidl_data;
    Parcel _hidl_reply;
    status_t _hidl_err = _hidl_data.writeInterfaceToken(IManagerService::descriptor);
    if (_hidl_err == OK) _hidl_err = _hidl_data.writeInt32(service);
    if (_hidl_err != OK) return Status::fromStatusT(_hidl_err);

    Status _hidl_status = ::android::hardware::details::callRemote(_hidl_remote, Codes::kSuspend,
                                                                   _hidl_data, &_hidl_reply);
    if (!_hidl_status.isOk()) return _hidl_status;
    ManagerResult _hidl_out_result;
    _hidl_err = _hidl_reply.readInt32(reinterpret_cast<int32_t*>(&_hidl_out_result));
    if (_hidl_err != OK) return Status::fromStatusT(_hidl_err);

    std::vector<void*> _hidl_results{&_hidl_out_result};
    _hidl_this_instrumentor->instrument(InstrumentationEvent::CLIENT_API_EXIT, kPackage, kVersion,
                                        kInterface, "suspend", &_hidl_results);
    return _hidl_out_result;
}

Return<ManagerResult> BpHwManagerService::_hidl_standby(IBinder* _hidl_remote,
                                                        HidlInstrumentor* _hidl_this_instrumentor,
                                                        int32_t service) {
    HIDL_TRACE("HIDL::IManagerService::standby::client");
    std::vector<void*> _hidl_args{&service};
    _hidl_this_instrumentor->instrument(InstrumentationEvent::CLIENT_API_ENTRY, kPackage, kVersion,
                                        kInterface, "standby", &_hidl_args);

    Parcel _hidl_data;
    Parcel _hidl_reply;
    status_t _hidl_err = _hidl_data.writeInterfaceToken(IManagerService::descriptor);
    if (_hidl_err == OK) _hidl_err = _hidl_data.writeInt32(service);
    if (_hidl_err != OK) return Status::fromStatusT(_hidl_err);

    Status _hidl_status = ::android::hardware::details::callRemote(_hidl_remote, Codes::kStandby,
                                                                   _hidl_data, &_hidl_reply);
    if (!_hidl_status.isOk()) return _hidl_status;
    ManagerResult _hidl_out_result;
    _hidl_err = _hidl_reply.readInt32(reinterpret_cast<int32_t*>(&_hidl_out_result));
    if (_hidl_err != OK) return Status::fromStatusT(_hidl_err);

    std::vector<void*> _hidl_results{&_hidl_out_result};
    _hidl_this_instrumentor->instrument(InstrumentationEvent::CLIENT_API_EXIT, kPackage, kVersion,
                                        kInterface, "standby", &_hidl_results);
    return _hidl_out_result;
}

Return<ManagerResult> BpHwManagerService::_hidl_resume(IBinder* _hidl_remote,
                                                       HidlInstrumentor* _hidl_this_instrumentor,
                                                       int32_t service) {
    HIDL_TRACE("HIDL::IManagerService::resume::client");
    std::vector<void*> _hidl_args{&service};
    _hidl_this_instrumentor->instrument(InstrumentationEvent::CLIENT_API_ENTRY, kPackage, kVersion,
                                        kInterface, "resume", &_hidl_args);

    Parcel _hidl_data;
    Parcel _hidl_reply;
    status_t _hidl_err = _hidl_data.writeInterfaceToken(IManagerService::descriptor);
    if (_hidl_err == OK) _hidl_err = _hidl_data.writeInt32(service);
    if (_hidl_err != OK) return Status::fromStatusT(_hidl_err);

    Status _hidl_status = ::android::hardware::details::callRemote(_hidl_remote, Codes::kResume,
                                                                   _hidl_data, &_hidl_reply);
    if (!_hidl_status.isOk()) return _hidl_status;
    ManagerResult _hidl_out_result;
    _hidl_err = _hidl_reply.readInt32(reinterpret_cast<int32_t*>(&_hidl_out_result));
    if (_hidl_err != OK) return Status::fromStatusT(_hidl_err);

    std::vector<void*> _hidl_results{&_hidl_out_result};
    _hidl_this_instrumentor->instrument(InstrumentationEvent::CLIENT_API_EXIT, kPackage, kVersion,
                                        kInterface, "resume", &_hidl_results);
    return _hidl_out_result;
}

Return<ManagerResult> BpHwManagerService::_hidl_pushFile(
        IBinder* _hidl_remote, HidlInstrumentor* _hidl_this_instrumentor, int32_t service,
        const hidl_vec<FileTransferRequest>& requests) {
    HIDL_TRACE("HIDL::IManagerService::pushFile::client");
    std::vector<void*> _hidl_args{&service, const_cast<hidl_vec<FileTransferRequest>*>(&requests)};
    _hidl_this_instrumentor->instrument(InstrumentationEvent::CLIENT_API_ENTRY, kPackage, kVersion,
                                        kInterface, "pushFile", &_hidl_args);

    Parcel _hidl_data;
    Parcel _hidl_reply;
    status_t _hidl_err = _hidl_data.writeInterfaceToken(IManagerService::descriptor);
    if (_hidl_err == OK) _hidl_err = _hidl_data.writeInt32(service);
    if (_hidl_err == OK) {
        _hidl_err =
                ::android::hardware::writeVector(&_hidl_data, requests, writeFileTransferRequest);
    }
    if (_hidl_err != OK) return Status::fromStatusT(_hidl_err);

    Status _hidl_status = ::android::hardware::details::callRemote(_hidl_remote, Codes::kPushFile,
                                                                   _hidl_data, &_hidl_reply);
    if (!_hidl_status.isOk()) return _hidl_status;
    ManagerResult _hidl_out_result;
    _hidl_err = _hidl_reply.readInt32(reinterpret_cast<int32_t*>(&_hidl_out_result));
    if (_hidl_err != OK) return Status::fromStatusT(_hidl_err);

    std::vector<void*> _hidl_results{&_hidl_out_result};
    _hidl_this_instrumentor->instrument(InstrumentationEvent::CLIENT_API_EXIT, kPackage, kVersion,
                                        kInterface, "pushFile", &_hidl_results);
    return _hidl_out_result;
}

Return<ManagerResult> BpHwManagerService::_hidl_deletePath(
        IBinder* _hidl_remote, HidlInstrumentor* _hidl_this_instrumentor, int32_t service,
        const hidl_string& path) {
    HIDL_TRACE("HIDL::IManagerService::deletePath::client");
    std::vector<void*> _hidl_args{&service, const_cast<hidl_string*>(&path)};
    _hidl_this_instrumentor->instrument(InstrumentationEvent::CLIENT_API_ENTRY, kPackage, kVersion,
                                        kInterface, "deletePath", &_hidl_args);

    Parcel _hidl_data;
    Parcel _hidl_reply;
    status_t _hidl_err = _hidl_data.writeInterfaceToken(IManagerService::descriptor);
    if (_hidl_err == OK) _hidl_err = _hidl_data.writeInt32(service);
    if (_hidl_err == OK) _hidl_err = ::android::hardware::writeString(&_hidl_data, path);
    if (_hidl_err != OK) return Status::fromStatusT(_hidl_err);

    Status _hidl_status = ::android::hardware::details::callRemote(_hidl_remote, Codes::kDeletePath,
                                                                   _hidl_data, &_hidl_reply);
    if (!_hidl_status.isOk()) return _hidl_status;
    ManagerResult _hidl_out_result;
    _hidl_err = _hidl_reply.readInt32(reinterpret_cast<int32_t*>(&_hidl_out_result));
    if (_hidl_err != OK) return Status::fromStatusT(_hidl_err);

    std::vector<void*> _hidl_results{&_hidl_out_result};
    _hidl_this_instrumentor->instrument(InstrumentationEvent::CLIENT_API_EXIT, kPackage, kVersion,
                                        kInterface, "deletePath", &_hidl_results);
    return _hidl_out_result;
}

Return<ManagerResult> BpHwManagerService::_hidl_updateFirmware(
        IBinder* _hidl_remote, HidlInstrumentor* _hidl_this_instrumentor,
        const FirmwareUpdateRequest& request) {
    HIDL_TRACE("HIDL::IManagerService::updateFirmware::client");
    std::vector<void*> _hidl_args{const_cast<FirmwareUpdateRequest*>(&request)};
    _hidl_this_instrumentor->instrument(InstrumentationEvent::CLIENT_API_ENTRY, kPackage, kVersion,
                                        kInterface, "updateFirmware", &_hidl_args);

    Parcel _hidl_data;
    Parcel _hidl_reply;
    status_t _hidl_err = _hidl_data.writeInterfaceToken(IManagerService::descriptor);
    if (_hidl_err == OK) _hidl_err = writeFirmwareUpdateRequest(&_hidl_data, request);
    if (_hidl_err != OK) return Status::fromStatusT(_hidl_err);

    Status _hidl_status = ::android::hardware::details::callRemote(
            _hidl_remote, Codes::kUpdateFirmware, _hidl_data, &_hidl_reply);
    if (!_hidl_status.isOk()) return _hidl_status;
    ManagerResult _hidl_out_result;
    _hidl_err = _hidl_reply.readInt32(reinterpret_cast<int32_t*>(&_hidl_out_result));
    if (_hidl_err != OK) return Status::fromStatusT(_hidl_err);

    std::vector<void*> _hidl_results{&_hidl_out_result};
    _hidl_this_instrumentor->instrument(InstrumentationEvent::CLIENT_API_EXIT, kPackage, kVersion,
                                        kInterface, "updateFirmware", &_hidl_results);
    return _hidl_out_result;
}

Return<ManagerResult> BpHwManagerService::_hidl_useDynamicService(
        IBinder* _hidl_remote, HidlInstrumentor* _hidl_this_instrumentor, int32_t service) {
    HIDL_TRACE("HIDL::IManagerService::useDynamicService::client");
    std::vector<void*> _hidl_args{&service};
    _hidl_this_instrumentor->instrument(InstrumentationEvent::CLIENT_API_ENTRY, kPackage, kVersion,
                                        kInterface, "useDynamicService", &_hidl_args);

    Parcel _hidl_data;
    Parcel _hidl_reply;
    status_t _hidl_err = _hidl_data.writeInterfaceToken(IManagerService::descriptor);
    if (_hidl_err == OK) _hidl_err = _hidl_data.writeInt32(service);
    if (_hidl_err != OK) return Status::fromStatusT(_hidl_err);

    Status _hidl_status = ::android::hardware::details::callRemote(
            _hidl_remote, Codes::kUseDynamicService, _hidl_data, &_hidl_reply);
    if (!_hidl_status.isOk()) return _hidl_status;
    ManagerResult _hidl_out_result;
    _hidl_err = _hidl_reply.readInt32(reinterpret_cast<int32_t*>(&_hidl_out_result));
    if (_hidl_err != OK) return Status::fromStatusT(_hidl_err);

    std::vector<void*> _hidl_results{&_hidl_out_result};
    _hidl_this_instrumentor->instrument(InstrumentationEvent::CLIENT_API_EXIT, kPackage, kVersion,
                                        kInterface, "useDynamicService", &_hidl_results);
    return _hidl_out_result;
}

Return<ThermalCondition> BpHwManagerService::_hidl_getThermalCondition(
        IBinder* _hidl_remote, HidlInstrumentor* _hidl_this_instrumentor) {
    HIDL_TRACE("HIDL::IManagerService::getThermalCondition::client");
    std::vector<void*> _hidl_args;
    _hidl_this_instrumentor->instrument(InstrumentationEvent::CLIENT_API_ENTRY, kPackage, kVersion,
                                        kInterface, "getThermalCondition", &_hidl_args);

    Parcel _hidl_data;
    Parcel _hidl_reply;
    status_t _hidl_err = _hidl_data.writeInterfaceToken(IManagerService::descriptor);
    if (_hidl_err != OK) return Status::fromStatusT(_hidl_err);

    Status _hidl_status = ::android::hardware::details::callRemote(
            _hidl_remote, Codes::kGetThermalCondition, _hidl_data, &_hidl_reply);
    if (!_hidl_status.isOk()) return _hidl_status;
    ThermalCondition _hidl_out_result;
    _hidl_err = _hidl_reply.readInt32(reinterpret_cast<int32_t*>(&_hidl_out_result));
    if (_hidl_err != OK) return Status::fromStatusT(_hidl_err);

    std::vector<void*> _hidl_results{&_hidl_out_result};
    _hidl_this_instrumentor->instrument(InstrumentationEvent::CLIENT_API_EXIT, kPackage, kVersion,
                                        kInterface, "getThermalCondition", &_hidl_results);
    return _hidl_out_result;
}

Return<ManagerResult> BpHwManagerService::startService(int32_t service,
                                                       const sp<IServiceStatusCallback>& callback) {
    return _hidl_startService(remote(), this, service, callback);
}

Return<ManagerResult> BpHwManagerService::stopService(int32_t service) {
    return _hidl_stopService(remote(), this, service);
}

Return<ManagerResult> BpHwManagerService::suspend(int32_t service) {
    return _hidl_suspend(remote(), this, service);
}

Return<ManagerResult> BpHwManagerService::standby(int32_t service) {
    return _hidl_standby(remote(), this, service);
}

Return<ManagerResult> BpHwManagerService::resume(int32_t service) {
    return _hidl_resume(remote(), this, service);
}

Return<ManagerResult> BpHwManagerService::pushFile(int32_t service,
                                                   const hidl_vec<FileTransferRequest>& requests) {
    return _hidl_pushFile(remote(), this, service, requests);
}

Return<ManagerResult> BpHwManagerService::deletePath(int32_t service, const hidl_string& path) {
    return _hidl_deletePath(remote(), this, service, path);
}

Return<ManagerResult> BpHwManagerService::updateFirmware(const FirmwareUpdateRequest& request) {
    return _hidl_updateFirmware(remote(), this, request);
}

Return<ManagerResult> BpHwManagerService::useDynamicService(int32_t service) {
    return _hidl_useDynamicService(remote(), this, service);
}

Return<ThermalCondition> BpHwManagerService::getThermalCondition() {
    return _hidl_getThermalCondition(remote(), this);
}

// ---- BsManagerService ---------------------------------------------------------------------------

BsManagerService::BsManagerService(const sp<IManagerService> impl)
    : BsInterface<IManagerService>(impl, "vendor.vantor_vellumix@1.0", "IManagerService") {}

// The wrapper reports no arguments or results to instrumentation.
Return<ManagerResult> BsManagerService::startService(int32_t service,
                                                     const sp<IServiceStatusCallback>& callback) {
    HIDL_TRACE("HIDL::IManagerService::startService::passthrough");
    std::vector<void*> _hidl_args;
    instrument(InstrumentationEvent::PASSTHROUGH_ENTRY, kPackage, kVersion, kInterface,
               "startService", &_hidl_args);
    Return<ManagerResult> _hidl_return = mImpl->startService(service, callback);
    instrument(InstrumentationEvent::PASSTHROUGH_EXIT, kPackage, kVersion, kInterface,
               "startService", &_hidl_args);
    return _hidl_return;
}

Return<ManagerResult> BsManagerService::stopService(int32_t service) {
    HIDL_TRACE("HIDL::IManagerService::stopService::passthrough");
    std::vector<void*> _hidl_args;
    instrument(InstrumentationEvent::PASSTHROUGH_ENTRY, kPackage, kVersion, kInterface,
               "stopService", &_hidl_args);
    Return<ManagerResult> _hidl_return = mImpl->stopService(service);
    instrument(InstrumentationEvent::PASSTHROUGH_EXIT, kPackage, kVersion, kInterface,
               "stopService", &_hidl_args);
    return _hidl_return;
}

Return<ManagerResult> BsManagerService::suspend(int32_t service) {
    HIDL_TRACE("HIDL::IManagerService::suspend::passthrough");
    std::vector<void*> _hidl_args;
    instrument(InstrumentationEvent::PASSTHROUGH_ENTRY, kPackage, kVersion, kInterface, "suspend",
               &_hidl_args);
    Return<ManagerResult> _hidl_return = mImpl->suspend(service);
    instrument(InstrumentationEvent::PASSTHROUGH_EXIT, kPackage, kVersion, kInterface, "suspend",
               &_hidl_args);
    return _hidl_return;
}

Return<ManagerResult> BsManagerService::standby(int32_t service) {
    HIDL_TRACE("HIDL::IManagerService::standby::passthrough");
    std::vector<void*> _hidl_args;
    instrument(InstrumentationEvent::PASSTHROUGH_ENTRY, kPackage, kVersion, kInterface, "standby",
               &_hidl_args);
    Return<ManagerResult> _hidl_return = mImpl->standby(service);
    instrument(InstrumentationEvent::PASSTHROUGH_EXIT, kPackage, kVersion, kInterface, "standby",
               &_hidl_args);
    return _hidl_return;
}

Return<ManagerResult> BsManagerService::resume(int32_t service) {
    HIDL_TRACE("HIDL::IManagerService::resume::passthrough");
    std::vector<void*> _hidl_args;
    instrument(InstrumentationEvent::PASSTHROUGH_ENTRY, kPackage, kVersion, kInterface, "resume",
               &_hidl_args);
    Return<ManagerResult> _hidl_return = mImpl->resume(service);
    instrument(InstrumentationEvent::PASSTHROUGH_EXIT, kPackage, kVersion, kInterface, "resume",
               &_hidl_args);
    return _hidl_return;
}

Return<ManagerResult> BsManagerService::pushFile(int32_t service,
                                                 const hidl_vec<FileTransferRequest>& requests) {
    HIDL_TRACE("HIDL::IManagerService::pushFile::passthrough");
    std::vector<void*> _hidl_args;
    instrument(InstrumentationEvent::PASSTHROUGH_ENTRY, kPackage, kVersion, kInterface, "pushFile",
               &_hidl_args);
    Return<ManagerResult> _hidl_return = mImpl->pushFile(service, requests);
    instrument(InstrumentationEvent::PASSTHROUGH_EXIT, kPackage, kVersion, kInterface, "pushFile",
               &_hidl_args);
    return _hidl_return;
}

Return<ManagerResult> BsManagerService::deletePath(int32_t service, const hidl_string& path) {
    HIDL_TRACE("HIDL::IManagerService::deletePath::passthrough");
    std::vector<void*> _hidl_args;
    instrument(InstrumentationEvent::PASSTHROUGH_ENTRY, kPackage, kVersion, kInterface,
               "deletePath", &_hidl_args);
    Return<ManagerResult> _hidl_return = mImpl->deletePath(service, path);
    instrument(InstrumentationEvent::PASSTHROUGH_EXIT, kPackage, kVersion, kInterface, "deletePath",
               &_hidl_args);
    return _hidl_return;
}

Return<ManagerResult> BsManagerService::updateFirmware(const FirmwareUpdateRequest& request) {
    HIDL_TRACE("HIDL::IManagerService::updateFirmware::passthrough");
    std::vector<void*> _hidl_args;
    instrument(InstrumentationEvent::PASSTHROUGH_ENTRY, kPackage, kVersion, kInterface,
               "updateFirmware", &_hidl_args);
    Return<ManagerResult> _hidl_return = mImpl->updateFirmware(request);
    instrument(InstrumentationEvent::PASSTHROUGH_EXIT, kPackage, kVersion, kInterface,
               "updateFirmware", &_hidl_args);
    return _hidl_return;
}

Return<ManagerResult> BsManagerService::useDynamicService(int32_t service) {
    HIDL_TRACE("HIDL::IManagerService::useDynamicService::passthrough");
    std::vector<void*> _hidl_args;
    instrument(InstrumentationEvent::PASSTHROUGH_ENTRY, kPackage, kVersion, kInterface,
               "useDynamicService", &_hidl_args);
    Return<ManagerResult> _hidl_return = mImpl->useDynamicService(service);
    instrument(InstrumentationEvent::PASSTHROUGH_EXIT, kPackage, kVersion, kInterface,
               "useDynamicService", &_hidl_args);
    return _hidl_return;
}

Return<ThermalCondition> BsManagerService::getThermalCondition() {
    HIDL_TRACE("HIDL::IManagerService::getThermalCondition::passthrough");
    std::vector<void*> _hidl_args;
    instrument(InstrumentationEvent::PASSTHROUGH_ENTRY, kPackage, kVersion, kInterface,
               "getThermalCondition", &_hidl_args);
    Return<ThermalCondition> _hidl_return = mImpl->getThermalCondition();
    instrument(InstrumentationEvent::PASSTHROUGH_EXIT, kPackage, kVersion, kInterface,
               "getThermalCondition", &_hidl_args);
    return _hidl_return;
}

// ---- registration at load -----------------------------------------------------------------------

__attribute__((constructor)) static void static_constructor() {
    ::android::hardware::details::registerConstructors<IManagerService, BnHwManagerService,
                                                       BsManagerService>();
}

__attribute__((destructor)) static void static_destructor() {
    ::android::hardware::details::unregisterConstructors<IManagerService>();
}

}  // namespace V1_0
}  // namespace vantor_vellumix
}  // namespace vendor
