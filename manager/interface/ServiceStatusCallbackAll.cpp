#define LOG_TAG "vendor.vantor_vellumix@1.0::ServiceStatusCallback"

#include <cutils/trace.h>
#include <hidl/HidlTransportSupport.h>
#include <log/log.h>
#include <platform/Trace.h>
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
using Codes = ServiceStatusCallbackCodes;

namespace {

constexpr const char* kPackage = "vendor.vantor_vellumix";
constexpr const char* kVersion = "1.0";
constexpr const char* kInterface = "IServiceStatusCallback";

#define HIDL_TRACE(name) ::platform::ScopedTrace _hidl_trace(ATRACE_TAG_HAL, name)

// SHA-256 of IServiceStatusCallback.hal.
const uint8_t kHash[32] = {0x7d, 0xf9, 0x05, 0x76, 0x8a, 0x06, 0xfd, 0xec, 0xf0, 0xbd, 0x86,
                           0x9f, 0x33, 0x5b, 0xba, 0xa3, 0xe7, 0x25, 0x71, 0x34, 0x91, 0x2e,
                           0x4e, 0x10, 0xd6, 0x2e, 0x1d, 0xa2, 0xfa, 0xa3, 0x2d, 0x44};
// android.hidl.base@1.0::IBase
const uint8_t kBaseHash[32] = {0xec, 0x7f, 0xd7, 0x9e, 0xd0, 0x2d, 0xfa, 0x85, 0xbc, 0x49, 0x94,
                               0x26, 0xad, 0xae, 0x3e, 0xbe, 0x23, 0xef, 0x05, 0x24, 0xf3, 0xcd,
                               0x69, 0x57, 0x13, 0x93, 0x24, 0xb8, 0x3b, 0x18, 0xca, 0x4c};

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
    _hidl_cb({hidl_array<uint8_t, 32>(kHash), hidl_array<uint8_t, 32>(kBaseHash)});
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
    std::string os = "[class or subclass of ";
    os += IServiceStatusCallback::descriptor;
    os += "]";
    os += o->isRemote() ? "@remote" : "@local";
    return os;
}

// ---- BpHwServiceStatusCallback ------------------------------------------------------------------

BpHwServiceStatusCallback::BpHwServiceStatusCallback(const sp<IBinder>& _hidl_impl)
    : ::android::hardware::BpInterface<IServiceStatusCallback>(_hidl_impl),
      HidlInstrumentor("vendor.vantor_vellumix@1.0", "IServiceStatusCallback") {}

namespace {

// Sends one oneway call: the token, then |writeArgs|.
template <typename Writer>
Return<void> sendOneway(IBinder* remote, HidlInstrumentor* instrumentor, uint32_t code,
                        const char* method, std::vector<void*>* args, Writer writeArgs) {
    instrumentor->instrument(InstrumentationEvent::CLIENT_API_ENTRY, kPackage, kVersion, kInterface,
                             method, args);
    Parcel data;
    Parcel reply;
    status_t err = data.writeInterfaceToken(IServiceStatusCallback::descriptor);
    if (err == OK) err = writeArgs(&data);
    if (err != OK) return Status::fromStatusT(err);
    Status status = ::android::hardware::details::callRemote(remote, code, data, &reply,
                                                             IBinder::FLAG_ONEWAY);
    if (!status.isOk()) return status;
    std::vector<void*> results;
    instrumentor->instrument(InstrumentationEvent::CLIENT_API_EXIT, kPackage, kVersion, kInterface,
                             method, &results);
    return Void();
}

}  // namespace

Return<void> BpHwServiceStatusCallback::onServiceStarted() {
    HIDL_TRACE("HIDL::IServiceStatusCallback::onServiceStarted::client");
    std::vector<void*> args;
    return sendOneway(remote(), this, Codes::kOnServiceStarted, "onServiceStarted", &args,
                      [](Parcel*) { return OK; });
}

Return<void> BpHwServiceStatusCallback::onServiceStopped(int32_t exitCode) {
    HIDL_TRACE("HIDL::IServiceStatusCallback::onServiceStopped::client");
    std::vector<void*> args{&exitCode};
    return sendOneway(remote(), this, Codes::kOnServiceStopped, "onServiceStopped", &args,
                      [&](Parcel* p) { return p->writeInt32(exitCode); });
}

Return<void> BpHwServiceStatusCallback::onServiceError(ManagerResult error) {
    HIDL_TRACE("HIDL::IServiceStatusCallback::onServiceError::client");
    std::vector<void*> args{&error};
    return sendOneway(remote(), this, Codes::kOnServiceError, "onServiceError", &args,
                      [&](Parcel* p) { return p->writeInt32(static_cast<int32_t>(error)); });
}

// ---- BnHwServiceStatusCallback ------------------------------------------------------------------

BnHwServiceStatusCallback::BnHwServiceStatusCallback(const sp<IServiceStatusCallback>& _hidl_impl)
    : BnHwBase(_hidl_impl, "vendor.vantor_vellumix@1.0", "IServiceStatusCallback"),
      _hidl_mImpl(_hidl_impl) {}

BnHwServiceStatusCallback::~BnHwServiceStatusCallback() = default;

status_t BnHwServiceStatusCallback::onTransact(uint32_t _hidl_code, const Parcel& _hidl_data,
                                               Parcel* _hidl_reply, uint32_t _hidl_flags,
                                               TransactCallback _hidl_cb) {
    const char* method = nullptr;
    switch (_hidl_code) {
        case Codes::kOnServiceStarted:
            method = "onServiceStarted";
            break;
        case Codes::kOnServiceStopped:
            method = "onServiceStopped";
            break;
        case Codes::kOnServiceError:
            method = "onServiceError";
            break;
        default:
            return BnHwBase::onTransact(_hidl_code, _hidl_data, _hidl_reply, _hidl_flags, _hidl_cb);
    }
    if (!_hidl_data.enforceInterface(IServiceStatusCallback::descriptor)) return BAD_TYPE;
    int32_t value = 0;
    if (_hidl_code != Codes::kOnServiceStarted) {
        status_t err = _hidl_data.readInt32(&value);
        if (err != OK) return err;
    }

    std::string traceName = std::string("HIDL::IServiceStatusCallback::") + method + "::server";
    ::platform::ScopedTrace _hidl_trace(ATRACE_TAG_HAL, traceName.c_str());
    std::vector<void*> args;
    if (_hidl_code != Codes::kOnServiceStarted) args.push_back(&value);
    instrument(InstrumentationEvent::SERVER_API_ENTRY, kPackage, kVersion, kInterface, method,
               &args);
    Return<void> ret;
    switch (_hidl_code) {
        case Codes::kOnServiceStarted:
            ret = _hidl_mImpl->onServiceStarted();
            break;
        case Codes::kOnServiceStopped:
            ret = _hidl_mImpl->onServiceStopped(value);
            break;
        default:
            ret = _hidl_mImpl->onServiceError(static_cast<ManagerResult>(value));
            break;
    }
    ret.assertOk();
    std::vector<void*> results;
    instrument(InstrumentationEvent::SERVER_API_EXIT, kPackage, kVersion, kInterface, method,
               &results);
    // Oneway: nothing is sent back. A caller that asked for a reply anyway gets an empty one.
    if ((_hidl_flags & IBinder::FLAG_ONEWAY) == 0) {
        ::android::hardware::writeToParcel(Status::ok(), _hidl_reply);
        _hidl_cb(*_hidl_reply);
    }
    return OK;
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
    ::android::hardware::details::gBnConstructorMap().set(
            IServiceStatusCallback::descriptor, [](void* iIntf) -> sp<IBinder> {
                return new BnHwServiceStatusCallback(
                        static_cast<IServiceStatusCallback*>(static_cast<IBase*>(iIntf)));
            });
    ::android::hardware::details::gBsConstructorMap().set(
            IServiceStatusCallback::descriptor, [](void* iIntf) -> sp<IBase> {
                return new BsServiceStatusCallback(
                        static_cast<IServiceStatusCallback*>(static_cast<IBase*>(iIntf)));
            });
}

__attribute__((destructor)) static void static_destructor() {
    ::android::hardware::details::gBnConstructorMap().erase(IServiceStatusCallback::descriptor);
    ::android::hardware::details::gBsConstructorMap().erase(IServiceStatusCallback::descriptor);
}

}  // namespace V1_0
}  // namespace vantor_vellumix
}  // namespace vendor
