#define LOG_TAG "vendor.vantor_vellumix@1.0::ServiceStatusCallback"

#include <hidl/InterfaceSupport.h>
#include <vendor/vantor_vellumix/1.0/BnHwServiceStatusCallback.h>
#include <vendor/vantor_vellumix/1.0/BpHwServiceStatusCallback.h>
#include <vendor/vantor_vellumix/1.0/BsServiceStatusCallback.h>

namespace vendor {
namespace vantor_vellumix {
namespace V1_0 {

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
using Codes = ServiceStatusCallbackCodes;

namespace {

constexpr const char* kPackage = "vendor.vantor_vellumix";
constexpr const char* kVersion = "1.0";
constexpr const char* kInterface = "IServiceStatusCallback";

// SHA-256 of IServiceStatusCallback.hal.
const uint8_t kHash[32] = {0x7d, 0xf9, 0x05, 0x76, 0x8a, 0x06, 0xfd, 0xec, 0xf0, 0xbd, 0x86,
                           0x9f, 0x33, 0x5b, 0xba, 0xa3, 0xe7, 0x25, 0x71, 0x34, 0x91, 0x2e,
                           0x4e, 0x10, 0xd6, 0x2e, 0x1d, 0xa2, 0xfa, 0xa3, 0x2d, 0x44};

}  // namespace

// ---- IServiceStatusCallback ---------------------------------------------------------------------

const char* IServiceStatusCallback::descriptor =
        "vendor.vantor_vellumix@1.0::IServiceStatusCallback";

Return<void> IServiceStatusCallback::interfaceChain(interfaceChain_cb _hidl_cb) {
    _hidl_cb({IServiceStatusCallback::descriptor, IBase::descriptor});
    return Void();
}

Return<void> IServiceStatusCallback::interfaceDescriptor(interfaceDescriptor_cb _hidl_cb) {
    _hidl_cb(IServiceStatusCallback::descriptor);
    return Void();
}

Return<void> IServiceStatusCallback::getHashChain(getHashChain_cb _hidl_cb) {
    _hidl_cb({hidl_array<uint8_t, 32>(kHash), hidl_array<uint8_t, 32>(kIBaseHash)});
    return Void();
}

Return<sp<IServiceStatusCallback>> IServiceStatusCallback::castFrom(
        const sp<IServiceStatusCallback>& parent, bool) {
    return parent;
}

Return<sp<IServiceStatusCallback>> IServiceStatusCallback::castFrom(const sp<IBase>& parent,
                                                                    bool emitError) {
    return ::android::hardware::castInterface<IServiceStatusCallback, IBase,
                                              BpHwServiceStatusCallback>(
            parent, IServiceStatusCallback::descriptor, emitError);
}

std::string toString(const sp<IServiceStatusCallback>& o) {
    return ::android::hardware::details::interfaceToString(o);
}

// ---- BpHwServiceStatusCallback ------------------------------------------------------------------

BpHwServiceStatusCallback::BpHwServiceStatusCallback(const sp<IBinder>& _hidl_impl)
    : ::android::hardware::BpInterface<IServiceStatusCallback>(_hidl_impl),
      HidlInstrumentor("vendor.vantor_vellumix@1.0", "IServiceStatusCallback") {}

Return<void> BpHwServiceStatusCallback::_hidl_onServiceStarted(
        IBinder* _hidl_remote, HidlInstrumentor* _hidl_this_instrumentor) {
    HIDL_TRACE("HIDL::IServiceStatusCallback::onServiceStarted::client");
    std::vector<void*> _hidl_args;
    _hidl_this_instrumentor->instrument(InstrumentationEvent::CLIENT_API_ENTRY, kPackage, kVersion,
                                        kInterface, "onServiceStarted", &_hidl_args);

    Parcel _hidl_data;
    Parcel _hidl_reply;
    status_t _hidl_err = _hidl_data.writeInterfaceToken(IServiceStatusCallback::descriptor);
    if (_hidl_err != OK) return Status::fromStatusT(_hidl_err);

    Status _hidl_status = ::android::hardware::details::callRemote(
            _hidl_remote, Codes::kOnServiceStarted, _hidl_data, &_hidl_reply, IBinder::FLAG_ONEWAY);
    if (!_hidl_status.isOk()) return _hidl_status;

    std::vector<void*> _hidl_results;
    _hidl_this_instrumentor->instrument(InstrumentationEvent::CLIENT_API_EXIT, kPackage, kVersion,
                                        kInterface, "onServiceStarted", &_hidl_results);
    return Void();
}

Return<void> BpHwServiceStatusCallback::_hidl_onServiceStopped(
        IBinder* _hidl_remote, HidlInstrumentor* _hidl_this_instrumentor, int32_t exitCode) {
    HIDL_TRACE("HIDL::IServiceStatusCallback::onServiceStopped::client");
    std::vector<void*> _hidl_args{&exitCode};
    _hidl_this_instrumentor->instrument(InstrumentationEvent::CLIENT_API_ENTRY, kPackage, kVersion,
                                        kInterface, "onServiceStopped", &_hidl_args);

    Parcel _hidl_data;
    Parcel _hidl_reply;
    status_t _hidl_err = _hidl_data.writeInterfaceToken(IServiceStatusCallback::descriptor);
    if (_hidl_err == OK) _hidl_err = _hidl_data.writeInt32(exitCode);
    if (_hidl_err != OK) return Status::fromStatusT(_hidl_err);

    Status _hidl_status = ::android::hardware::details::callRemote(
            _hidl_remote, Codes::kOnServiceStopped, _hidl_data, &_hidl_reply, IBinder::FLAG_ONEWAY);
    if (!_hidl_status.isOk()) return _hidl_status;

    std::vector<void*> _hidl_results;
    _hidl_this_instrumentor->instrument(InstrumentationEvent::CLIENT_API_EXIT, kPackage, kVersion,
                                        kInterface, "onServiceStopped", &_hidl_results);
    return Void();
}

Return<void> BpHwServiceStatusCallback::_hidl_onServiceError(
        IBinder* _hidl_remote, HidlInstrumentor* _hidl_this_instrumentor, ManagerResult error) {
    HIDL_TRACE("HIDL::IServiceStatusCallback::onServiceError::client");
    std::vector<void*> _hidl_args{&error};
    _hidl_this_instrumentor->instrument(InstrumentationEvent::CLIENT_API_ENTRY, kPackage, kVersion,
                                        kInterface, "onServiceError", &_hidl_args);

    Parcel _hidl_data;
    Parcel _hidl_reply;
    status_t _hidl_err = _hidl_data.writeInterfaceToken(IServiceStatusCallback::descriptor);
    if (_hidl_err == OK) _hidl_err = _hidl_data.writeInt32(static_cast<int32_t>(error));
    if (_hidl_err != OK) return Status::fromStatusT(_hidl_err);

    Status _hidl_status = ::android::hardware::details::callRemote(
            _hidl_remote, Codes::kOnServiceError, _hidl_data, &_hidl_reply, IBinder::FLAG_ONEWAY);
    if (!_hidl_status.isOk()) return _hidl_status;

    std::vector<void*> _hidl_results;
    _hidl_this_instrumentor->instrument(InstrumentationEvent::CLIENT_API_EXIT, kPackage, kVersion,
                                        kInterface, "onServiceError", &_hidl_results);
    return Void();
}

Return<void> BpHwServiceStatusCallback::onServiceStarted() {
    return _hidl_onServiceStarted(remote(), this);
}

Return<void> BpHwServiceStatusCallback::onServiceStopped(int32_t exitCode) {
    return _hidl_onServiceStopped(remote(), this, exitCode);
}

Return<void> BpHwServiceStatusCallback::onServiceError(ManagerResult error) {
    return _hidl_onServiceError(remote(), this, error);
}

// ---- BnHwServiceStatusCallback ------------------------------------------------------------------

BnHwServiceStatusCallback::BnHwServiceStatusCallback(const sp<IServiceStatusCallback>& _hidl_impl)
    : BnHwBase(_hidl_impl, "vendor.vantor_vellumix@1.0", "IServiceStatusCallback"),
      _hidl_mImpl(_hidl_impl) {}

BnHwServiceStatusCallback::~BnHwServiceStatusCallback() = default;

status_t BnHwServiceStatusCallback::_hidl_onServiceStarted(BnHwBase* _hidl_this,
                                                           const Parcel& _hidl_data) {
    if (!_hidl_data.enforceInterface(IServiceStatusCallback::descriptor)) return BAD_TYPE;

    HIDL_TRACE("HIDL::IServiceStatusCallback::onServiceStarted::server");
    std::vector<void*> _hidl_args;
    _hidl_this->instrument(InstrumentationEvent::SERVER_API_ENTRY, kPackage, kVersion, kInterface,
                           "onServiceStarted", &_hidl_args);

    static_cast<IServiceStatusCallback*>(_hidl_this->getImpl().get())
            ->onServiceStarted()
            .assertOk();

    std::vector<void*> _hidl_results;
    _hidl_this->instrument(InstrumentationEvent::SERVER_API_EXIT, kPackage, kVersion, kInterface,
                           "onServiceStarted", &_hidl_results);
    return OK;
}

status_t BnHwServiceStatusCallback::_hidl_onServiceStopped(BnHwBase* _hidl_this,
                                                           const Parcel& _hidl_data) {
    if (!_hidl_data.enforceInterface(IServiceStatusCallback::descriptor)) return BAD_TYPE;
    int32_t exitCode;
    status_t _hidl_err = _hidl_data.readInt32(&exitCode);
    if (_hidl_err != OK) return _hidl_err;

    HIDL_TRACE("HIDL::IServiceStatusCallback::onServiceStopped::server");
    std::vector<void*> _hidl_args{&exitCode};
    _hidl_this->instrument(InstrumentationEvent::SERVER_API_ENTRY, kPackage, kVersion, kInterface,
                           "onServiceStopped", &_hidl_args);

    static_cast<IServiceStatusCallback*>(_hidl_this->getImpl().get())
            ->onServiceStopped(exitCode)
            .assertOk();

    std::vector<void*> _hidl_results;
    _hidl_this->instrument(InstrumentationEvent::SERVER_API_EXIT, kPackage, kVersion, kInterface,
                           "onServiceStopped", &_hidl_results);
    return OK;
}

status_t BnHwServiceStatusCallback::_hidl_onServiceError(BnHwBase* _hidl_this,
                                                         const Parcel& _hidl_data) {
    if (!_hidl_data.enforceInterface(IServiceStatusCallback::descriptor)) return BAD_TYPE;
    ManagerResult error;
    status_t _hidl_err = _hidl_data.readInt32(reinterpret_cast<int32_t*>(&error));
    if (_hidl_err != OK) return _hidl_err;

    HIDL_TRACE("HIDL::IServiceStatusCallback::onServiceError::server");
    std::vector<void*> _hidl_args{&error};
    _hidl_this->instrument(InstrumentationEvent::SERVER_API_ENTRY, kPackage, kVersion, kInterface,
                           "onServiceError", &_hidl_args);

    static_cast<IServiceStatusCallback*>(_hidl_this->getImpl().get())
            ->onServiceError(error)
            .assertOk();

    std::vector<void*> _hidl_results;
    _hidl_this->instrument(InstrumentationEvent::SERVER_API_EXIT, kPackage, kVersion, kInterface,
                           "onServiceError", &_hidl_results);
    return OK;
}

status_t BnHwServiceStatusCallback::onTransact(uint32_t _hidl_code, const Parcel& _hidl_data,
                                               Parcel* _hidl_reply, uint32_t _hidl_flags,
                                               TransactCallback _hidl_cb) {
    status_t _hidl_err = OK;
    switch (_hidl_code) {
        case Codes::kOnServiceStarted:
            _hidl_err = _hidl_onServiceStarted(this, _hidl_data);
            break;
        case Codes::kOnServiceStopped:
            _hidl_err = _hidl_onServiceStopped(this, _hidl_data);
            break;
        case Codes::kOnServiceError:
            _hidl_err = _hidl_onServiceError(this, _hidl_data);
            break;
        default:
            return BnHwBase::onTransact(_hidl_code, _hidl_data, _hidl_reply, _hidl_flags, _hidl_cb);
    }
    // Oneway: nothing is sent back. A caller that asked for a reply anyway gets an empty one.
    if (_hidl_err == OK && (_hidl_flags & IBinder::FLAG_ONEWAY) == 0) {
        ::android::hardware::writeToParcel(Status::ok(), _hidl_reply);
        _hidl_cb(*_hidl_reply);
    }
    return _hidl_err;
}

// ---- BsServiceStatusCallback --------------------------------------------------------------------

BsServiceStatusCallback::BsServiceStatusCallback(const sp<IServiceStatusCallback> impl)
    : BsInterface<IServiceStatusCallback>(impl, "vendor.vantor_vellumix@1.0",
                                          "IServiceStatusCallback") {}

Return<void> BsServiceStatusCallback::onServiceStarted() {
    HIDL_TRACE("HIDL::IServiceStatusCallback::onServiceStarted::passthrough");
    sp<IServiceStatusCallback> impl = mImpl;
    return addOnewayTask([impl] { impl->onServiceStarted().isOk(); });
}

Return<void> BsServiceStatusCallback::onServiceStopped(int32_t exitCode) {
    HIDL_TRACE("HIDL::IServiceStatusCallback::onServiceStopped::passthrough");
    sp<IServiceStatusCallback> impl = mImpl;
    return addOnewayTask([impl, exitCode] { impl->onServiceStopped(exitCode).isOk(); });
}

Return<void> BsServiceStatusCallback::onServiceError(ManagerResult error) {
    HIDL_TRACE("HIDL::IServiceStatusCallback::onServiceError::passthrough");
    sp<IServiceStatusCallback> impl = mImpl;
    return addOnewayTask([impl, error] { impl->onServiceError(error).isOk(); });
}

// ---- registration at load -----------------------------------------------------------------------

__attribute__((constructor)) static void static_constructor() {
    ::android::hardware::details::registerConstructors<
            IServiceStatusCallback, BnHwServiceStatusCallback, BsServiceStatusCallback>();
}

__attribute__((destructor)) static void static_destructor() {
    ::android::hardware::details::unregisterConstructors<IServiceStatusCallback>();
}

}  // namespace V1_0
}  // namespace vantor_vellumix
}  // namespace vendor
