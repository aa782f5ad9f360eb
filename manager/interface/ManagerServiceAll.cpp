#define LOG_TAG "vendor.vantor_vellumix@1.0::ManagerService"

#include <hidl/InterfaceSupport.h>
#include <hidl/ServiceManagement.h>
#include <vendor/vantor_vellumix/1.0/BnHwManagerService.h>
#include <vendor/vantor_vellumix/1.0/BnHwServiceStatusCallback.h>
#include <vendor/vantor_vellumix/1.0/BpHwManagerService.h>
#include <vendor/vantor_vellumix/1.0/BpHwServiceStatusCallback.h>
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
using ::android::hardware::TransactCallback;
using ::android::hardware::Void;
using ::android::hardware::details::ClientCall;
using ::android::hardware::details::HidlInstrumentor;
using ::android::hardware::details::kIBaseHash;
using ::android::hardware::details::PassthroughCall;
using ::android::hardware::details::ServerRequest;
using ::android::hidl::base::V1_0::BnHwBase;
using ::android::hidl::base::V1_0::IBase;

namespace {

// SHA-256 of IManagerService.hal.
const uint8_t kHash[32] = {0x30, 0xb4, 0x17, 0xcc, 0xdd, 0x9a, 0x98, 0x31, 0x9a, 0x6c, 0x23,
                           0xfe, 0x16, 0x86, 0xbc, 0x93, 0x41, 0x75, 0x79, 0xad, 0xd2, 0x06,
                           0xd0, 0x01, 0x04, 0xea, 0x87, 0x59, 0xb7, 0x15, 0x14, 0xec};

// The fewest bytes a FileTransferRequest takes in a parcel (null handle, empty path).
constexpr size_t kMinFileTransferRequestSize = 4 + 8 * 3 + 4 + 16;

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

status_t writeValue(Parcel* parcel, const hidl_vec<FileTransferRequest>& v) {
    return ::android::hardware::writeVector(parcel, v, writeFileTransferRequest);
}

status_t readValue(const Parcel& parcel, hidl_vec<FileTransferRequest>* v) {
    return ::android::hardware::readVector(parcel, v, kMinFileTransferRequestSize,
                                           readFileTransferRequest);
}

status_t writeValue(Parcel* parcel, const FirmwareUpdateRequest& request) {
    return writeFirmwareUpdateRequest(parcel, request);
}

status_t readValue(const Parcel& parcel, FirmwareUpdateRequest* request) {
    return readFirmwareUpdateRequest(parcel, request);
}

// ---- IManagerService ----------------------------------------------------------------------------

const char* IManagerService::descriptor = kManagerServiceName.descriptor;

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

Return<ManagerResult> BpHwManagerService::startService(int32_t service,
                                                       const sp<IServiceStatusCallback>& callback) {
    return ClientCall(this, kStartService).returning<ManagerResult>(service, callback);
}

Return<ManagerResult> BpHwManagerService::stopService(int32_t service) {
    return ClientCall(this, kStopService).returning<ManagerResult>(service);
}

Return<ManagerResult> BpHwManagerService::suspend(int32_t service) {
    return ClientCall(this, kSuspend).returning<ManagerResult>(service);
}

Return<ManagerResult> BpHwManagerService::standby(int32_t service) {
    return ClientCall(this, kStandby).returning<ManagerResult>(service);
}

Return<ManagerResult> BpHwManagerService::resume(int32_t service) {
    return ClientCall(this, kResume).returning<ManagerResult>(service);
}

Return<ManagerResult> BpHwManagerService::pushFile(int32_t service,
                                                   const hidl_vec<FileTransferRequest>& requests) {
    return ClientCall(this, kPushFile).returning<ManagerResult>(service, requests);
}

Return<ManagerResult> BpHwManagerService::deletePath(int32_t service, const hidl_string& path) {
    return ClientCall(this, kDeletePath).returning<ManagerResult>(service, path);
}

Return<ManagerResult> BpHwManagerService::updateFirmware(const FirmwareUpdateRequest& request) {
    return ClientCall(this, kUpdateFirmware).returning<ManagerResult>(request);
}

Return<ManagerResult> BpHwManagerService::useDynamicService(int32_t service) {
    return ClientCall(this, kUseDynamicService).returning<ManagerResult>(service);
}

Return<ThermalCondition> BpHwManagerService::getThermalCondition() {
    return ClientCall(this, kGetThermalCondition).returning<ThermalCondition>();
}

// ---- BnHwManagerService -------------------------------------------------------------------------

BnHwManagerService::BnHwManagerService(const sp<IManagerService>& _hidl_impl)
    : BnHwBase(_hidl_impl, "vendor.vantor_vellumix@1.0", "IManagerService"),
      _hidl_mImpl(_hidl_impl) {}

BnHwManagerService::~BnHwManagerService() = default;

status_t BnHwManagerService::onTransact(uint32_t _hidl_code, const Parcel& _hidl_data,
                                        Parcel* _hidl_reply, uint32_t _hidl_flags,
                                        TransactCallback _hidl_cb) {
    ServerRequest request(this, _hidl_code, _hidl_data, _hidl_reply, _hidl_flags, _hidl_cb);
    request.serve(kStartService, &IManagerService::startService);
    request.serve(kStopService, &IManagerService::stopService);
    request.serve(kSuspend, &IManagerService::suspend);
    request.serve(kStandby, &IManagerService::standby);
    request.serve(kResume, &IManagerService::resume);
    request.serve(kPushFile, &IManagerService::pushFile);
    request.serve(kDeletePath, &IManagerService::deletePath);
    request.serve(kUpdateFirmware, &IManagerService::updateFirmware);
    request.serve(kUseDynamicService, &IManagerService::useDynamicService);
    request.serve(kGetThermalCondition, &IManagerService::getThermalCondition);
    if (request.served()) return request.status();
    return BnHwBase::onTransact(_hidl_code, _hidl_data, _hidl_reply, _hidl_flags, _hidl_cb);
}

// ---- BsManagerService ---------------------------------------------------------------------------

BsManagerService::BsManagerService(const sp<IManagerService> impl)
    : BsInterface<IManagerService>(impl, "vendor.vantor_vellumix@1.0", "IManagerService") {}

// The wrapper reports no arguments or results to instrumentation.
Return<ManagerResult> BsManagerService::startService(int32_t service,
                                                     const sp<IServiceStatusCallback>& callback) {
    return PassthroughCall(*this, kStartService).run([&] {
        return mImpl->startService(service, callback);
    });
}

Return<ManagerResult> BsManagerService::stopService(int32_t service) {
    return PassthroughCall(*this, kStopService).run([&] { return mImpl->stopService(service); });
}

Return<ManagerResult> BsManagerService::suspend(int32_t service) {
    return PassthroughCall(*this, kSuspend).run([&] { return mImpl->suspend(service); });
}

Return<ManagerResult> BsManagerService::standby(int32_t service) {
    return PassthroughCall(*this, kStandby).run([&] { return mImpl->standby(service); });
}

Return<ManagerResult> BsManagerService::resume(int32_t service) {
    return PassthroughCall(*this, kResume).run([&] { return mImpl->resume(service); });
}

Return<ManagerResult> BsManagerService::pushFile(int32_t service,
                                                 const hidl_vec<FileTransferRequest>& requests) {
    return PassthroughCall(*this, kPushFile).run([&] {
        return mImpl->pushFile(service, requests);
    });
}

Return<ManagerResult> BsManagerService::deletePath(int32_t service, const hidl_string& path) {
    return PassthroughCall(*this, kDeletePath).run([&] {
        return mImpl->deletePath(service, path);
    });
}

Return<ManagerResult> BsManagerService::updateFirmware(const FirmwareUpdateRequest& request) {
    return PassthroughCall(*this, kUpdateFirmware).run([&] {
        return mImpl->updateFirmware(request);
    });
}

Return<ManagerResult> BsManagerService::useDynamicService(int32_t service) {
    return PassthroughCall(*this, kUseDynamicService).run([&] {
        return mImpl->useDynamicService(service);
    });
}

Return<ThermalCondition> BsManagerService::getThermalCondition() {
    return PassthroughCall(*this, kGetThermalCondition).run([&] {
        return mImpl->getThermalCondition();
    });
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
