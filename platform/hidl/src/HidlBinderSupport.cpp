#define LOG_TAG "HidlSupport"

#include <android-base/logging.h>
#include <android/hidl/base/1.0/BpHwBase.h>
#include <hidl/HidlBinderSupport.h>

#include <map>
#include <mutex>

#include "StubCache.h"

namespace android {
namespace hardware {

using hidl::base::V1_0::BnHwBase;
using hidl::base::V1_0::IBase;

status_t writeToParcel(const Status& status, Parcel* parcel) {
    if (status.exceptionCode() == Status::EX_TRANSACTION_FAILED) {
        status_t err = status.transactionError();
        return err == OK ? UNKNOWN_ERROR : err;
    }
    status_t err = parcel->writeInt32(status.exceptionCode());
    if (err == OK && !status.isOk()) err = parcel->writeCString(status.exceptionMessage());
    return err;
}

status_t readFromParcel(Status* status, const Parcel& parcel) {
    int32_t exception;
    status_t err = parcel.readInt32(&exception);
    if (err != OK) return err;
    if (exception == Status::EX_NONE) {
        *status = Status::ok();
        return OK;
    }
    std::string message;
    err = parcel.readCString(&message);
    if (err != OK) return err;
    status->setException(exception, message);
    return OK;
}

status_t writeString(Parcel* parcel, const hidl_string& s) {
    if (s.size() > UINT32_MAX - 1) return BAD_VALUE;
    status_t err = parcel->writeBufferHeader(static_cast<uint32_t>(s.size()));
    if (err == OK) err = parcel->writeEmbeddedBytes(s.c_str(), s.size() + 1);
    return err;
}

status_t readString(const Parcel& parcel, hidl_string* s) {
    size_t start = parcel.dataPosition();
    uint32_t size;
    status_t err = parcel.readBufferHeader(&size);
    if (err != OK) return err;
    const void* bytes = nullptr;
    err = parcel.readEmbeddedBytes(static_cast<size_t>(size) + 1, &bytes);
    if (err != OK || static_cast<const char*>(bytes)[size] != '\0') {
        parcel.setDataPosition(start);
        return err != OK ? err : BAD_VALUE;
    }
    s->setToExternal(static_cast<const char*>(bytes), size);
    return OK;
}

status_t writeHandle(Parcel* parcel, const hidl_handle& handle) {
    return parcel->writeNativeHandleNoDup(handle.getNativeHandle());
}

status_t readHandle(const Parcel& parcel, hidl_handle* handle) {
    const native_handle_t* h = nullptr;
    status_t err = parcel.readNativeHandleNoDup(&h);
    if (err == OK) *handle = h;
    return err;
}

status_t writeStringVector(Parcel* parcel, const hidl_vec<hidl_string>& v) {
    return writeVector(parcel, v,
                       [](Parcel* p, const hidl_string& s) { return writeString(p, s); });
}

status_t readStringVector(const Parcel& parcel, hidl_vec<hidl_string>* v) {
    return readVector(parcel, v, Parcel::kBufferHeaderSize + 4,
                      [](const Parcel& p, hidl_string* s) { return readString(p, s); });
}

namespace details {

template <typename Constructor>
void ConstructorMap<Constructor>::set(const std::string& descriptor, Constructor constructor) {
    std::lock_guard<std::mutex> lock(mLock);
    mMap[descriptor] = std::move(constructor);
}

template <typename Constructor>
Constructor ConstructorMap<Constructor>::get(const std::string& descriptor) const {
    std::lock_guard<std::mutex> lock(mLock);
    auto it = mMap.find(descriptor);
    return it == mMap.end() ? nullptr : it->second;
}

template <typename Constructor>
void ConstructorMap<Constructor>::erase(const std::string& descriptor) {
    std::lock_guard<std::mutex> lock(mLock);
    mMap.erase(descriptor);
}

template class ConstructorMap<BnConstructor>;
template class ConstructorMap<BsConstructor>;

ConstructorMap<BnConstructor>& gBnConstructorMap() {
    static auto* map = new ConstructorMap<BnConstructor>();
    return *map;
}

ConstructorMap<BsConstructor>& gBsConstructorMap() {
    static auto* map = new ConstructorMap<BsConstructor>();
    return *map;
}

namespace {

std::mutex gStubLock;
std::map<IBase*, wp<BHwBinder>>& stubs() {
    static auto* map = new std::map<IBase*, wp<BHwBinder>>();
    return *map;
}

}  // namespace

void forgetStub(IBase* impl, BHwBinder* stub) {
    std::lock_guard<std::mutex> lock(gStubLock);
    auto it = stubs().find(impl);
    if (it != stubs().end() && it->second.unsafe_get() == stub) stubs().erase(it);
}

std::string localDescriptor(const sp<IBase>& object) {
    std::string descriptor;
    object->interfaceDescriptor([&](const hidl_string& d) { descriptor = d; }).assertOk();
    return descriptor;
}

sp<IBinder> toBinderInternal(const sp<IBase>& iface) {
    if (iface == nullptr) return nullptr;
    if (iface->isRemote()) {
        auto* ref = dynamic_cast<BpHwRefBase*>(iface.get());
        return ref != nullptr ? ref->remoteBinder() : nullptr;
    }
    {
        std::lock_guard<std::mutex> lock(gStubLock);
        auto it = stubs().find(iface.get());
        if (it != stubs().end()) {
            sp<BHwBinder> stub = it->second.promote();
            if (stub != nullptr) return stub;
        }
    }
    // Built without the lock: the constructor reads properties for instrumentation.
    BnConstructor constructor = gBnConstructorMap().get(localDescriptor(iface));
    sp<IBinder> binder = constructor ? constructor(iface.get()) : sp<IBinder>(new BnHwBase(iface));
    std::lock_guard<std::mutex> lock(gStubLock);
    auto it = stubs().find(iface.get());
    if (it != stubs().end()) {
        sp<BHwBinder> existing = it->second.promote();
        if (existing != nullptr) return existing;
    }
    stubs()[iface.get()] = binder->localBinder();
    return binder;
}

sp<IBase> wrapPassthrough(const sp<IBase>& impl) {
    if (impl == nullptr) return nullptr;
    BsConstructor constructor = gBsConstructorMap().get(localDescriptor(impl));
    if (!constructor) {
        LOG(WARNING) << "no pass-through wrapper for " << localDescriptor(impl);
        return impl;
    }
    return constructor(impl.get());
}

Status callRemote(IBinder* remote, uint32_t code, const Parcel& data, Parcel* reply,
                  uint32_t flags) {
    status_t err = remote->transact(code, data, reply, flags);
    if (err != OK) return Status::fromStatusT(err);
    if (flags & IBinder::FLAG_ONEWAY) return Status::ok();
    Status status;
    err = readFromParcel(&status, *reply);
    if (err != OK) return Status::fromStatusT(err);
    return status;
}

}  // namespace details
}  // namespace hardware
}  // namespace android
