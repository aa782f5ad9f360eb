/*
 * What proxies and stubs share: marshalling of statuses, strings, vectors and handles; turning
 * interface objects into binders and back; the tables of stub and pass-through constructors that
 * each interface library fills at load.
 */
#pragma once

#include <android/hidl/base/1.0/BnHwBase.h>
#include <android/hidl/base/1.0/IBase.h>
#include <hidl/HidlSupport.h>
#include <hidl/Status.h>
#include <hwbinder/IBinder.h>
#include <hwbinder/Parcel.h>

#include <functional>
#include <map>
#include <mutex>
#include <string>

namespace android {
namespace hardware {

// Status: the exception code, then for a non-OK status its message. A failed transaction is not
// written: it travels as the transport error of the reply instead.
status_t writeToParcel(const Status& status, Parcel* parcel);
status_t readFromParcel(Status* status, const Parcel& parcel);

// A string: its 16-byte header, then the characters and their NUL.
status_t writeString(Parcel* parcel, const hidl_string& s);
status_t readString(const Parcel& parcel, hidl_string* s);

// A handle; a read handle borrows descriptors that belong to the parcel.
status_t writeHandle(Parcel* parcel, const hidl_handle& handle);
status_t readHandle(const Parcel& parcel, hidl_handle* handle);

// A vector: its 16-byte header, then each element as |writeElement| writes it.
template <typename T, typename Writer>
status_t writeVector(Parcel* parcel, const hidl_vec<T>& v, Writer writeElement) {
    if (v.size() > UINT32_MAX) return BAD_VALUE;
    status_t err = parcel->writeBufferHeader(static_cast<uint32_t>(v.size()));
    for (size_t i = 0; err == OK && i < v.size(); ++i) err = writeElement(parcel, v[i]);
    return err;
}
// |minElementSize| is the fewest bytes one element can take, so a forged count fails before
// anything is allocated.
template <typename T, typename Reader>
status_t readVector(const Parcel& parcel, hidl_vec<T>* v, size_t minElementSize,
                    Reader readElement) {
    uint32_t count = 0;
    status_t err = parcel.readBufferHeader(&count);
    if (err != OK) return err;
    if (minElementSize == 0) minElementSize = 1;
    if (count > parcel.dataAvail() / minElementSize) return BAD_VALUE;
    v->resize(count);
    for (size_t i = 0; err == OK && i < count; ++i) err = readElement(parcel, &(*v)[i]);
    return err;
}
status_t writeStringVector(Parcel* parcel, const hidl_vec<hidl_string>& v);
status_t readStringVector(const Parcel& parcel, hidl_vec<hidl_string>* v);

// Fixed-size byte arrays (hashes) as raw embedded bytes.
template <size_t N>
status_t writeByteArray(Parcel* parcel, const hidl_array<uint8_t, N>& a) {
    return parcel->writeEmbeddedBytes(a.data(), N);
}
template <size_t N>
status_t readByteArray(const Parcel& parcel, hidl_array<uint8_t, N>* a) {
    const void* bytes = nullptr;
    status_t err = parcel.readEmbeddedBytes(N, &bytes);
    if (err == OK) memcpy(a->data(), bytes, N);
    return err;
}

namespace details {

// Stub and pass-through constructors by interface descriptor, filled by each interface library
// when it is loaded and emptied when it is unloaded. The argument is the implementation (an
// IBase* of that interface).
using BnConstructor = std::function<sp<IBinder>(void* iface)>;
using BsConstructor = std::function<sp<hidl::base::V1_0::IBase>(void* iface)>;
template <typename Constructor>
class ConstructorMap {
  public:
    void set(const std::string& descriptor, Constructor constructor);
    Constructor get(const std::string& descriptor) const;
    void erase(const std::string& descriptor);

  private:
    mutable std::mutex mLock;
    std::map<std::string, Constructor> mMap;
};
ConstructorMap<BnConstructor>& gBnConstructorMap();
ConstructorMap<BsConstructor>& gBsConstructorMap();

// Sends a two-way (or oneway) call and, for a two-way call, reads the status at the head of the
// reply. The returned status is the transport error or the remote status; results follow in
// |reply| only when it is OK.
Status callRemote(IBinder* remote, uint32_t code, const Parcel& data, Parcel* reply,
                  uint32_t flags = 0);

// Wraps a local implementation for calls on the caller's thread.
sp<hidl::base::V1_0::IBase> wrapPassthrough(const sp<hidl::base::V1_0::IBase>& impl);

// The most derived descriptor of a local object.
std::string localDescriptor(const sp<hidl::base::V1_0::IBase>& object);

sp<IBinder> toBinderInternal(const sp<hidl::base::V1_0::IBase>& iface);

}  // namespace details

// The binder of an interface object: the proxy's binder for a remote object, a stub (one per
// object) for a local one.
template <typename IType>
sp<IBinder> toBinder(const sp<IType>& iface) {
    return details::toBinderInternal(sp<hidl::base::V1_0::IBase>(iface.get()));
}

// The interface object of a binder: the implementation itself for a stub of this process, a new
// proxy for a remote object.
template <typename IType, typename ProxyType, typename StubType = void>
sp<IType> fromBinder(const sp<IBinder>& binder) {
    if (binder == nullptr) return nullptr;
    if (BHwBinder* local = binder->localBinder()) {
        auto* stub = static_cast<hidl::base::V1_0::BnHwBase*>(local);
        sp<hidl::base::V1_0::IBase> impl = stub->getImpl();
        return sp<IType>(dynamic_cast<IType*>(impl.get()));
    }
    return sp<IType>(new ProxyType(binder));
}

// A local interface object cast along its chain; a remote one checked against its chain first.
template <typename IChild, typename IParent, typename BpChild>
sp<IChild> castInterface(const sp<IParent>& parent, const char* childDescriptor, bool emitError) {
    if (parent == nullptr) return nullptr;
    if (!parent->isRemote()) return sp<IChild>(dynamic_cast<IChild*>(parent.get()));
    bool found = false;
    Return<void> ret = parent->interfaceChain([&](const hidl_vec<hidl_string>& chain) {
        for (const auto& d : chain) {
            if (d == childDescriptor) found = true;
        }
    });
    if (!ret.isOk()) {
        (void)emitError;
        return nullptr;
    }
    if (!found) return nullptr;
    return sp<IChild>(new BpChild(toBinder<IParent>(parent)));
}

}  // namespace hardware
}  // namespace android
