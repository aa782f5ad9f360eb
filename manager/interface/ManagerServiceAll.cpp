#define LOG_TAG "vendor.vantor_vellumix@1.0::ManagerService"

#include <cutils/trace.h>
#include <hidl/HidlTransportSupport.h>
#include <hidl/ServiceManagement.h>
#include <log/log.h>
#include <platform/Trace.h>
#include <vendor/vantor_vellumix/1.0/BnHwManagerService.h>
#include <vendor/vantor_vellumix/1.0/BnHwServiceStatusCallback.h>
#include <vendor/vantor_vellumix/1.0/BpHwManagerService.h>
#include <vendor/vantor_vellumix/1.0/BpHwServiceStatusCallback.h>
#include <vendor/vantor_vellumix/1.0/BsManagerService.h>

namespace vendor {
namespace vantor_vellumix {
namespace V1_0 {

using ::android::BAD_TYPE;
using ::android::OK;
using ::android::sp;
using ::android::status_t;
using ::android::UNEXPECTED_NULL;
using ::android::hardware::hidl_array;
using ::android::hardware::hidl_death_recipient;
using ::android::hardware::hidl_handle;
using ::android::hardware::hidl_string;
using ::android::hardware::hidl_vec;
using ::android::hardware::IBinder;
using ::android::hardware::Parcel;
using ::android::hardware::Return;
using ::android::hardware::Status;
using ::android::hardware::TransactCallback;
using ::android::hardware::Void;
using ::android::hardware::details::HidlInstrumentor;
using ::android::hardware::details::InstrumentationEvent;
using ::android::hidl::base::V1_0::BnHwBase;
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
// android.hidl.base@1.0::IBase
const uint8_t kBaseHash[32] = {0xec, 0x7f, 0xd7, 0x9e, 0xd0, 0x2d, 0xfa, 0x85, 0xbc, 0x49, 0x94,
                               0x26, 0xad, 0xae, 0x3e, 0xbe, 0x23, 0xef, 0x05, 0x24, 0xf3, 0xcd,
                               0x69, 0x57, 0x13, 0x93, 0x24, 0xb8, 0x3b, 0x18, 0xca, 0x4c};

// The fewest bytes a FileTransferRequest takes in a parcel (null handle, empty path).
constexpr size_t kMinFileTransferRequestSize = 4 + 8 * 3 + 4 + 16;

std::string traceName(const char* method, const char* side) {
    return std::string("HIDL::IManagerService::") + method + "::" + side;
}

}  // namespace

// ---- types --------------------------------------------------------------------------------------

std::string toString(ManagerResult o) {
    switch (o) {
#define CASE(name)            \
    case ManagerResult::name: \
        return #name
        CASE(OK);
        CASE(UNKNOWN_ERROR);
        CASE(NOT_SUPPORTED);
        CASE(NOT_READY);
        CASE(SERVICE_ALREADY_STARTED);
        CASE(NIMBO_ERROR_2);
        CASE(NIMBO_ERROR_3);
        CASE(SERVICE_NOT_STARTED);
        CASE(NIMBO_ERROR_5);
        CASE(NIMBO_ERROR_6);
        CASE(RESUME_FAILED);
        CASE(SUSPEND_FAILED);
        CASE(NIMBO_FATAL);
        CASE(NIMBO_ERROR_10);
        CASE(PUSH_FILE_FAILED);
        CASE(DELETE_PATH_FAILED);
        CASE(STANDBY_FAILED);
        CASE(FIRMWARE_UPDATE_FAILED);
        CASE(INVALID_ARGUMENT);
        CASE(NIMBO_THERMAL_CRITICAL);
        CASE(TIMED_OUT);
#undef CASE
    }
    return std::to_string(static_cast<int32_t>(o));
}

std::string toString(ThermalCondition o) {
    switch (o) {
        case ThermalCondition::LOW:
            return "LOW";
        case ThermalCondition::MEDIUM:
            return "MEDIUM";
        case ThermalCondition::HIGH:
            return "HIGH";
        case ThermalCondition::CRITICAL:
            return "CRITICAL";
        case ThermalCondition::UNKNOWN:
            return "UNKNOWN";
    }
    return std::to_string(static_cast<int32_t>(o));
}

status_t writeFileTransferRequest(Parcel* parcel, const FileTransferRequest& request) {
    status_t err = ::android::hardware::writeHandle(parcel, request.handle);
    if (err == OK) err = parcel->writeUint64(request.size);
    if (err == OK) err = parcel->writeUint64(request.offset);
    if (err == OK) err = parcel->writeUint64(request.flags);
    if (err == OK) err = parcel->writeInt32(request.param);
    if (err == OK) err = ::android::hardware::writeString(parcel, request.path);
    return err;
}

status_t readFileTransferRequest(const Parcel& parcel, FileTransferRequest* request) {
    status_t err = ::android::hardware::readHandle(parcel, &request->handle);
    if (err == OK) err = parcel.readUint64(&request->size);
    if (err == OK) err = parcel.readUint64(&request->offset);
    if (err == OK) err = parcel.readUint64(&request->flags);
    if (err == OK) err = parcel.readInt32(&request->param);
    if (err == OK) err = ::android::hardware::readString(parcel, &request->path);
    return err;
}

status_t writeFirmwareUpdateRequest(Parcel* parcel, const FirmwareUpdateRequest& request) {
    status_t err = OK;
    for (size_t i = 0; err == OK && i < request.configs.size(); ++i) {
        err = parcel->writeInt32(request.configs[i].slotType);
        if (err == OK) err = parcel->writeUint64(request.configs[i].offset);
        if (err == OK) err = parcel->writeUint64(request.configs[i].size);
    }
    if (err == OK) err = ::android::hardware::writeHandle(parcel, request.image);
    if (err == OK) err = parcel->writeUint64(request.imageSize);
    return err;
}

status_t readFirmwareUpdateRequest(const Parcel& parcel, FirmwareUpdateRequest* request) {
    status_t err = OK;
    for (size_t i = 0; err == OK && i < request->configs.size(); ++i) {
        err = parcel.readInt32(&request->configs[i].slotType);
        if (err == OK) err = parcel.readUint64(&request->configs[i].offset);
        if (err == OK) err = parcel.readUint64(&request->configs[i].size);
    }
    if (err == OK) err = ::android::hardware::readHandle(parcel, &request->image);
    if (err == OK) err = parcel.readUint64(&request->imageSize);
    return err;
}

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
    _hidl_cb({hidl_array<uint8_t, 32>(kHash), hidl_array<uint8_t, 32>(kBaseHash)});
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
    std::string os = "[class or subclass of ";
    os += IManagerService::descriptor;
    os += "]";
    os += o->isRemote() ? "@remote" : "@local";
    return os;
}

// ---- BpHwManagerService -------------------------------------------------------------------------

BpHwManagerService::BpHwManagerService(const sp<IBinder>& _hidl_impl)
    : ::android::hardware::BpInterface<IManagerService>(_hidl_impl),
      HidlInstrumentor("vendor.vantor_vellumix@1.0", "IManagerService") {}

namespace {

// One two-way call whose single result is a 32-bit enumeration: the token, |writeArgs|, the call,
// then the result.
template <typename Result, typename Writer>
Return<Result> callForResult(IBinder* remote, HidlInstrumentor* instrumentor, uint32_t code,
                             const char* method, std::vector<void*> args, Writer writeArgs) {
    std::string trace = traceName(method, "client");
    ::platform::ScopedTrace _hidl_trace(ATRACE_TAG_HAL, trace.c_str());
    instrumentor->instrument(InstrumentationEvent::CLIENT_API_ENTRY, kPackage, kVersion, kInterface,
                             method, &args);
    Parcel data;
    Parcel reply;
    status_t err = data.writeInterfaceToken(IManagerService::descriptor);
    if (err == OK) err = writeArgs(&data);
    if (err != OK) return Status::fromStatusT(err);
    Status status = ::android::hardware::details::callRemote(remote, code, data, &reply);
    if (!status.isOk()) return status;
    int32_t value = 0;
    err = reply.readInt32(&value);
    if (err != OK) return Status::fromStatusT(err);
    Result result = static_cast<Result>(value);
    std::vector<void*> results{&result};
    instrumentor->instrument(InstrumentationEvent::CLIENT_API_EXIT, kPackage, kVersion, kInterface,
                             method, &results);
    return result;
}

}  // namespace

Return<ManagerResult> BpHwManagerService::startService(int32_t service,
                                                       const sp<IServiceStatusCallback>& callback) {
    return callForResult<ManagerResult>(
            remote(), this, Codes::kStartService, "startService",
            {&service, const_cast<sp<IServiceStatusCallback>*>(&callback)}, [&](Parcel* p) {
                status_t err = p->writeInt32(service);
                if (err == OK) {
                    err = p->writeStrongBinder(callback == nullptr
                                                       ? nullptr
                                                       : ::android::hardware::toBinder(callback));
                }
                return err;
            });
}

Return<ManagerResult> BpHwManagerService::stopService(int32_t service) {
    return callForResult<ManagerResult>(remote(), this, Codes::kStopService, "stopService",
                                        {&service},
                                        [&](Parcel* p) { return p->writeInt32(service); });
}

Return<ManagerResult> BpHwManagerService::suspend(int32_t service) {
    return callForResult<ManagerResult>(remote(), this, Codes::kSuspend, "suspend", {&service},
                                        [&](Parcel* p) { return p->writeInt32(service); });
}

Return<ManagerResult> BpHwManagerService::standby(int32_t service) {
    return callForResult<ManagerResult>(remote(), this, Codes::kStandby, "standby", {&service},
                                        [&](Parcel* p) { return p->writeInt32(service); });
}

Return<ManagerResult> BpHwManagerService::resume(int32_t service) {
    return callForResult<ManagerResult>(remote(), this, Codes::kResume, "resume", {&service},
                                        [&](Parcel* p) { return p->writeInt32(service); });
}

Return<ManagerResult> BpHwManagerService::pushFile(int32_t service,
                                                   const hidl_vec<FileTransferRequest>& requests) {
    return callForResult<ManagerResult>(
            remote(), this, Codes::kPushFile, "pushFile",
            {&service, const_cast<hidl_vec<FileTransferRequest>*>(&requests)}, [&](Parcel* p) {
                status_t err = p->writeInt32(service);
                if (err == OK) {
                    err = ::android::hardware::writeVector(p, requests, writeFileTransferRequest);
                }
                return err;
            });
}

Return<ManagerResult> BpHwManagerService::deletePath(int32_t service, const hidl_string& path) {
    return callForResult<ManagerResult>(remote(), this, Codes::kDeletePath, "deletePath",
                                        {&service, const_cast<hidl_string*>(&path)},
                                        [&](Parcel* p) {
                                            status_t err = p->writeInt32(service);
                                            if (err == OK)
                                                err = ::android::hardware::writeString(p, path);
                                            return err;
                                        });
}

Return<ManagerResult> BpHwManagerService::updateFirmware(const FirmwareUpdateRequest& request) {
    return callForResult<ManagerResult>(
            remote(), this, Codes::kUpdateFirmware, "updateFirmware",
            {const_cast<FirmwareUpdateRequest*>(&request)},
            [&](Parcel* p) { return writeFirmwareUpdateRequest(p, request); });
}

Return<ManagerResult> BpHwManagerService::useDynamicService(int32_t service) {
    return callForResult<ManagerResult>(remote(), this, Codes::kUseDynamicService,
                                        "useDynamicService", {&service},
                                        [&](Parcel* p) { return p->writeInt32(service); });
}

Return<ThermalCondition> BpHwManagerService::getThermalCondition() {
    return callForResult<ThermalCondition>(remote(), this, Codes::kGetThermalCondition,
                                           "getThermalCondition", {}, [](Parcel*) { return OK; });
}

// ---- BnHwManagerService -------------------------------------------------------------------------

BnHwManagerService::BnHwManagerService(const sp<IManagerService>& _hidl_impl)
    : BnHwBase(_hidl_impl, "vendor.vantor_vellumix@1.0", "IManagerService"),
      _hidl_mImpl(_hidl_impl) {}

BnHwManagerService::~BnHwManagerService() = default;

namespace {

// Calls |invoke| on the implementation and replies with its single 32-bit result.
template <typename Result, typename Invoke>
status_t serve(BnHwBase* stub, const char* method, std::vector<void*> args, Parcel* reply,
               TransactCallback cb, Invoke invoke) {
    std::string trace = traceName(method, "server");
    ::platform::ScopedTrace _hidl_trace(ATRACE_TAG_HAL, trace.c_str());
    stub->instrument(InstrumentationEvent::SERVER_API_ENTRY, kPackage, kVersion, kInterface, method,
                     &args);
    Return<Result> ret = invoke();
    ret.assertOk();
    Result result = ret;
    ::android::hardware::writeToParcel(Status::ok(), reply);
    status_t err = reply->writeInt32(static_cast<int32_t>(result));
    std::vector<void*> results{&result};
    stub->instrument(InstrumentationEvent::SERVER_API_EXIT, kPackage, kVersion, kInterface, method,
                     &results);
    cb(*reply);
    return err;
}

}  // namespace

status_t BnHwManagerService::onTransact(uint32_t _hidl_code, const Parcel& _hidl_data,
                                        Parcel* _hidl_reply, uint32_t _hidl_flags,
                                        TransactCallback _hidl_cb) {
    if (_hidl_code < Codes::kStartService || _hidl_code > Codes::kGetThermalCondition) {
        return BnHwBase::onTransact(_hidl_code, _hidl_data, _hidl_reply, _hidl_flags, _hidl_cb);
    }
    if (!_hidl_data.enforceInterface(IManagerService::descriptor)) return BAD_TYPE;
    IManagerService* impl = _hidl_mImpl.get();
    status_t err = OK;
    int32_t service = 0;
    switch (_hidl_code) {
        case Codes::kStartService: {
            sp<IBinder> binder;
            err = _hidl_data.readInt32(&service);
            if (err == OK) err = _hidl_data.readNullableStrongBinder(&binder);
            if (err != OK) break;
            sp<IServiceStatusCallback> callback = ::android::hardware::fromBinder<
                    IServiceStatusCallback, BpHwServiceStatusCallback, BnHwServiceStatusCallback>(
                    binder);
            err = serve<ManagerResult>(this, "startService", {&service, &callback}, _hidl_reply,
                                       _hidl_cb,
                                       [&] { return impl->startService(service, callback); });
            break;
        }
        case Codes::kStopService:
        case Codes::kSuspend:
        case Codes::kStandby:
        case Codes::kResume:
        case Codes::kUseDynamicService: {
            err = _hidl_data.readInt32(&service);
            if (err != OK) break;
            switch (_hidl_code) {
                case Codes::kStopService:
                    err = serve<ManagerResult>(this, "stopService", {&service}, _hidl_reply,
                                               _hidl_cb,
                                               [&] { return impl->stopService(service); });
                    break;
                case Codes::kSuspend:
                    err = serve<ManagerResult>(this, "suspend", {&service}, _hidl_reply, _hidl_cb,
                                               [&] { return impl->suspend(service); });
                    break;
                case Codes::kStandby:
                    err = serve<ManagerResult>(this, "standby", {&service}, _hidl_reply, _hidl_cb,
                                               [&] { return impl->standby(service); });
                    break;
                case Codes::kResume:
                    err = serve<ManagerResult>(this, "resume", {&service}, _hidl_reply, _hidl_cb,
                                               [&] { return impl->resume(service); });
                    break;
                default:
                    err = serve<ManagerResult>(this, "useDynamicService", {&service}, _hidl_reply,
                                               _hidl_cb,
                                               [&] { return impl->useDynamicService(service); });
                    break;
            }
            break;
        }
        case Codes::kPushFile: {
            hidl_vec<FileTransferRequest> requests;
            err = _hidl_data.readInt32(&service);
            if (err == OK) {
                err = ::android::hardware::readVector(_hidl_data, &requests,
                                                      kMinFileTransferRequestSize,
                                                      readFileTransferRequest);
            }
            if (err != OK) break;
            err = serve<ManagerResult>(this, "pushFile", {&service, &requests}, _hidl_reply,
                                       _hidl_cb, [&] { return impl->pushFile(service, requests); });
            break;
        }
        case Codes::kDeletePath: {
            hidl_string path;
            err = _hidl_data.readInt32(&service);
            if (err == OK) err = ::android::hardware::readString(_hidl_data, &path);
            if (err != OK) break;
            err = serve<ManagerResult>(this, "deletePath", {&service, &path}, _hidl_reply, _hidl_cb,
                                       [&] { return impl->deletePath(service, path); });
            break;
        }
        case Codes::kUpdateFirmware: {
            FirmwareUpdateRequest request;
            err = readFirmwareUpdateRequest(_hidl_data, &request);
            if (err != OK) break;
            err = serve<ManagerResult>(this, "updateFirmware", {&request}, _hidl_reply, _hidl_cb,
                                       [&] { return impl->updateFirmware(request); });
            break;
        }
        case Codes::kGetThermalCondition:
            err = serve<ThermalCondition>(this, "getThermalCondition", {}, _hidl_reply, _hidl_cb,
                                          [&] { return impl->getThermalCondition(); });
            break;
    }
    if (err == UNEXPECTED_NULL) {
        err = ::android::hardware::writeToParcel(Status::fromExceptionCode(Status::EX_NULL_POINTER),
                                                 _hidl_reply);
    }
    return err;
}

// ---- BsManagerService ---------------------------------------------------------------------------

BsManagerService::BsManagerService(const sp<IManagerService> impl)
    : BsInterface<IManagerService>(impl, "vendor.vantor_vellumix@1.0", "IManagerService") {}

#define PASSTHROUGH(method, call)                                                                \
    std::string trace = traceName(#method, "passthrough");                                       \
    ::platform::ScopedTrace _hidl_trace(ATRACE_TAG_HAL, trace.c_str());                          \
    std::vector<void*> _hidl_args;                                                               \
    instrument(InstrumentationEvent::PASSTHROUGH_ENTRY, kPackage, kVersion, kInterface, #method, \
               &_hidl_args);                                                                     \
    auto _hidl_return = mImpl->call;                                                             \
    instrument(InstrumentationEvent::PASSTHROUGH_EXIT, kPackage, kVersion, kInterface, #method,  \
               &_hidl_args);                                                                     \
    return _hidl_return

Return<ManagerResult> BsManagerService::startService(int32_t service,
                                                     const sp<IServiceStatusCallback>& callback) {
    PASSTHROUGH(startService, startService(service, callback));
}
Return<ManagerResult> BsManagerService::stopService(int32_t service) {
    PASSTHROUGH(stopService, stopService(service));
}
Return<ManagerResult> BsManagerService::suspend(int32_t service) {
    PASSTHROUGH(suspend, suspend(service));
}
Return<ManagerResult> BsManagerService::standby(int32_t service) {
    PASSTHROUGH(standby, standby(service));
}
Return<ManagerResult> BsManagerService::resume(int32_t service) {
    PASSTHROUGH(resume, resume(service));
}
Return<ManagerResult> BsManagerService::pushFile(int32_t service,
                                                 const hidl_vec<FileTransferRequest>& requests) {
    PASSTHROUGH(pushFile, pushFile(service, requests));
}
Return<ManagerResult> BsManagerService::deletePath(int32_t service, const hidl_string& path) {
    PASSTHROUGH(deletePath, deletePath(service, path));
}
Return<ManagerResult> BsManagerService::updateFirmware(const FirmwareUpdateRequest& request) {
    PASSTHROUGH(updateFirmware, updateFirmware(request));
}
Return<ManagerResult> BsManagerService::useDynamicService(int32_t service) {
    PASSTHROUGH(useDynamicService, useDynamicService(service));
}
Return<ThermalCondition> BsManagerService::getThermalCondition() {
    PASSTHROUGH(getThermalCondition, getThermalCondition());
}
#undef PASSTHROUGH

// ---- registration at load -----------------------------------------------------------------------

__attribute__((constructor)) static void static_constructor() {
    ::android::hardware::details::gBnConstructorMap().set(
            IManagerService::descriptor, [](void* iIntf) -> sp<IBinder> {
                return new BnHwManagerService(
                        static_cast<IManagerService*>(static_cast<IBase*>(iIntf)));
            });
    ::android::hardware::details::gBsConstructorMap().set(
            IManagerService::descriptor, [](void* iIntf) -> sp<IBase> {
                return new BsManagerService(
                        static_cast<IManagerService*>(static_cast<IBase*>(iIntf)));
            });
}

__attribute__((destructor)) static void static_destructor() {
    ::android::hardware::details::gBnConstructorMap().erase(IManagerService::descriptor);
    ::android::hardware::details::gBsConstructorMap().erase(IManagerService::descriptor);
}

}  // namespace V1_0
}  // namespace vantor_vellumix
}  // namespace vendor
