/*
 * What every hand-written interface library repeats, written once: the trace section of a call,
 * the base interface's hash at the end of every hash chain, the text of an interface object, a
 * stub's answer to a null argument, and the entry of the stub and pass-through constructors into
 * the runtime's tables while the library is loaded.
 */
#pragma once

#include <android/hidl/base/1.0/IBase.h>
#include <cutils/trace.h>
#include <hidl/HidlBinderSupport.h>
#include <hidl/Status.h>
#include <hwbinder/Parcel.h>
#include <platform/Trace.h>
#include <utils/StrongPointer.h>

#include <cstdint>
#include <string>

// Traces the rest of the scope in the hardware-interface category. Names are
// "HIDL::<Interface>::<method>::client", "::server" or "::passthrough".
#define HIDL_TRACE(name) ::platform::ScopedTrace _hidl_trace(ATRACE_TAG_HAL, name)

namespace android {
namespace hardware {
namespace details {

// The hash of android.hidl.base@1.0::IBase, the last entry of every interface's hash chain.
// Not inline: gcc makes an inline variable a unique symbol, and a library that binds one can no
// longer be unloaded.
constexpr uint8_t kIBaseHash[32] = {0xec, 0x7f, 0xd7, 0x9e, 0xd0, 0x2d, 0xfa, 0x85,
                                    0xbc, 0x49, 0x94, 0x26, 0xad, 0xae, 0x3e, 0xbe,
                                    0x23, 0xef, 0x05, 0x24, 0xf3, 0xcd, 0x69, 0x57,
                                    0x13, 0x93, 0x24, 0xb8, 0x3b, 0x18, 0xca, 0x4c};

// The text of a (non-null) object of interface I: "[class or subclass of <descriptor>]@remote",
// or "@local" for an object of this process.
template <typename I>
std::string interfaceToString(const sp<I>& o) {
    std::string os = "[class or subclass of ";
    os += I::descriptor;
    os += "]";
    os += o->isRemote() ? "@remote" : "@local";
    return os;
}

// What a stub's onTransact returns for a method of its own: |err| as it is, except that a null
// where the interface allows none (UNEXPECTED_NULL) is answered with EX_NULL_POINTER.
inline status_t answerUnexpectedNull(status_t err, Parcel* reply) {
    if (err != UNEXPECTED_NULL) return err;
    return writeToParcel(Status::fromExceptionCode(Status::EX_NULL_POINTER), reply);
}

// Enters the stub (BnHw) and pass-through (Bs) constructors of interface I into the runtime's
// tables, so toBinder wraps an implementation in the right stub and a same-process lookup in the
// right wrapper. An interface library calls it when it is loaded, and unregisterConstructors<I>
// when it is unloaded.
template <typename I, typename BnHw, typename Bs>
void registerConstructors() {
    gBnConstructorMap().set(I::descriptor, [](void* iIntf) -> sp<IBinder> {
        return new BnHw(static_cast<I*>(static_cast<hidl::base::V1_0::IBase*>(iIntf)));
    });
    gBsConstructorMap().set(I::descriptor, [](void* iIntf) -> sp<hidl::base::V1_0::IBase> {
        return new Bs(static_cast<I*>(static_cast<hidl::base::V1_0::IBase*>(iIntf)));
    });
}

template <typename I>
void unregisterConstructors() {
    gBnConstructorMap().erase(I::descriptor);
    gBsConstructorMap().erase(I::descriptor);
}

}  // namespace details
}  // namespace hardware
}  // namespace android
