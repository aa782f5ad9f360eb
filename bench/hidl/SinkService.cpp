#include "SinkService.h"

#include <android/hidl/base/1.0/BnHwBase.h>
#include <hidl/HidlBinderSupport.h>
#include <hidl/HidlTransportSupport.h>
#include <hidl/ServiceManagement.h>

namespace bench_hidl {

namespace {

using android::sp;
using android::hardware::Parcel;
using android::hardware::Return;
using android::hidl::base::V1_0::IBase;

// A service that takes a buffer and answers with the status alone.
struct ISink : public IBase {
    Return<void> interfaceChain(interfaceChain_cb cb) override {
        cb(android::hardware::hidl_vec<android::hardware::hidl_string>{kSinkDescriptor,
                                                                       IBase::descriptor});
        return android::hardware::Void();
    }
    Return<void> interfaceDescriptor(interfaceDescriptor_cb cb) override {
        cb(kSinkDescriptor);
        return android::hardware::Void();
    }
};

struct BnHwSink : public android::hidl::base::V1_0::BnHwBase {
    explicit BnHwSink(const sp<IBase>& impl) : BnHwBase(impl, "bench.sink@1.0", "ISink") {}
    android::status_t onTransact(uint32_t code, const Parcel& data, Parcel* reply, uint32_t flags,
                                 android::hardware::TransactCallback cb) override {
        if (code != kSinkCode) return BnHwBase::onTransact(code, data, reply, flags, cb);
        if (!data.enforceInterface(kSinkDescriptor)) return android::BAD_TYPE;
        uint32_t size;
        const void* bytes;
        android::status_t err = data.readBufferHeader(&size);
        if (err == android::OK) err = data.readEmbeddedBytes(size, &bytes);
        if (err != android::OK) return err;
        android::hardware::writeToParcel(android::hardware::Status::ok(), reply);
        cb(*reply);
        return android::OK;
    }
};

}  // namespace

bool RegisterSink(const char* instance) {
    android::hardware::details::gBnConstructorMap().set(
            kSinkDescriptor, [](void* impl) -> sp<android::hardware::IBinder> {
                return new BnHwSink(static_cast<IBase*>(impl));
            });
    sp<IBase> sink = new ISink();
    return android::hardware::details::registerAsServiceInternal(sink, instance) == android::OK;
}

}  // namespace bench_hidl
