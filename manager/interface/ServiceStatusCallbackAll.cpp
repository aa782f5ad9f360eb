#define LOG_TAG "vendor.vantor_vellumix@1.0::ServiceStatusCallback"

#include <hidl/InterfaceSupport.h>
#include <vendor/vantor_vellumix/1.0/BnHwServiceStatusCallback.h>
#include <vendor/vantor_vellumix/1.0/BpHwServiceStatusCallback.h>
#include <vendor/vantor_vellumix/1.0/BsServiceStatusCallback.h>

namespace vendor {
namespace vantor_vellumix {
namespace V1_0 {

using ::android::OK;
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
using ::android::hardware::details::ServerRequest;
using ::android::hidl::base::V1_0::BnHwBase;
using ::android::hidl::base::V1_0::IBase;

namespace {

// SHA-256 of IServiceStatusCallback.hal.
const uint8_t kHash[32] = {0x7d, 0xf9, 0x05, 0x76, 0x8a, 0x06, 0xfd, 0xec, 0xf0, 0xbd, 0x86,
                           0x9f, 0x33, 0x5b, 0xba, 0xa3, 0xe7, 0x25, 0x71, 0x34, 0x91, 0x2e,
                           0x4e, 0x10, 0xd6, 0x2e, 0x1d, 0xa2, 0xfa, 0xa3, 0x2d, 0x44};

}  // namespace

// ---- IServiceStatusCallback ---------------------------------------------------------------------

const char* IServiceStatusCallback::descriptor = kServiceStatusCallbackName.descriptor;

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

status_t writeValue(Parcel* parcel, const sp<IServiceStatusCallback>& callback) {
    return parcel->writeStrongBinder(callback == nullptr ? nullptr
                                                         : ::android::hardware::toBinder(callback));
}

status_t readValue(const Parcel& parcel, sp<IServiceStatusCallback>* callback) {
    sp<IBinder> binder;
    status_t err = parcel.readNullableStrongBinder(&binder);
    if (err == OK) {
        *callback =
                ::android::hardware::fromBinder<IServiceStatusCallback, BpHwServiceStatusCallback,
                                                BnHwServiceStatusCallback>(binder);
    }
    return err;
}

// ---- BpHwServiceStatusCallback ------------------------------------------------------------------

BpHwServiceStatusCallback::BpHwServiceStatusCallback(const sp<IBinder>& _hidl_impl)
    : ::android::hardware::BpInterface<IServiceStatusCallback>(_hidl_impl),
      HidlInstrumentor("vendor.vantor_vellumix@1.0", "IServiceStatusCallback") {}

Return<void> BpHwServiceStatusCallback::onServiceStarted() {
    return ClientCall(this, kOnServiceStarted).oneway();
}

Return<void> BpHwServiceStatusCallback::onServiceStopped(int32_t exitCode) {
    return ClientCall(this, kOnServiceStopped).oneway(exitCode);
}

Return<void> BpHwServiceStatusCallback::onServiceError(ManagerResult error) {
    return ClientCall(this, kOnServiceError).oneway(error);
}

// ---- BnHwServiceStatusCallback ------------------------------------------------------------------

BnHwServiceStatusCallback::BnHwServiceStatusCallback(const sp<IServiceStatusCallback>& _hidl_impl)
    : BnHwBase(_hidl_impl, "vendor.vantor_vellumix@1.0", "IServiceStatusCallback"),
      _hidl_mImpl(_hidl_impl) {}

BnHwServiceStatusCallback::~BnHwServiceStatusCallback() = default;

status_t BnHwServiceStatusCallback::onTransact(uint32_t _hidl_code, const Parcel& _hidl_data,
                                               Parcel* _hidl_reply, uint32_t _hidl_flags,
                                               TransactCallback _hidl_cb) {
    ServerRequest request(this, _hidl_code, _hidl_data, _hidl_reply, _hidl_flags, _hidl_cb);
    request.serveOneway(kOnServiceStarted, &IServiceStatusCallback::onServiceStarted);
    request.serveOneway(kOnServiceStopped, &IServiceStatusCallback::onServiceStopped);
    request.serveOneway(kOnServiceError, &IServiceStatusCallback::onServiceError);
    if (request.served()) return request.status();
    return BnHwBase::onTransact(_hidl_code, _hidl_data, _hidl_reply, _hidl_flags, _hidl_cb);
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
