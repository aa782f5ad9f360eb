/*
 * The base interface every hardware interface extends: identity (descriptor, chain, hashes),
 * liveness (ping, death links), debug dumps and system-property notifications.
 */
#pragma once

#include <hidl/HidlSupport.h>
#include <hidl/Status.h>

#include <functional>

namespace android {
namespace hidl {
namespace base {
namespace V1_0 {

using ::android::sp;
using ::android::wp;
using ::android::hardware::hidl_array;
using ::android::hardware::hidl_death_recipient;
using ::android::hardware::hidl_handle;
using ::android::hardware::hidl_string;
using ::android::hardware::hidl_vec;
using ::android::hardware::Return;

struct IBase : virtual public ::android::RefBase {
    static const char* descriptor;

    // Transaction codes of the base methods, above every interface's own codes.
    enum : uint32_t {
        kInterfaceChain = 0x0f43484e,         // '\x0fCHN'
        kDebug = 0x0f444247,                  // '\x0fDBG'
        kInterfaceDescriptor = 0x0f445343,    // '\x0fDSC'
        kGetHashChain = 0x0f485348,           // '\x0fHSH'
        kSetHalInstrumentation = 0x0f494e54,  // '\x0fINT'
        kPing = 0x0f504e47,                   // '\x0fPNG'
        kNotifySyspropsChanged = 0x0f535953,  // '\x0fSYS'
    };

    virtual ~IBase() = default;
    virtual bool isRemote() const { return false; }

    using interfaceChain_cb = std::function<void(const hidl_vec<hidl_string>& descriptors)>;
    virtual Return<void> interfaceChain(interfaceChain_cb _hidl_cb);
    // Writes a state dump to the first descriptor of |fd|; the default writes nothing.
    virtual Return<void> debug(const hidl_handle& fd, const hidl_vec<hidl_string>& options);
    using interfaceDescriptor_cb = std::function<void(const hidl_string& descriptor)>;
    virtual Return<void> interfaceDescriptor(interfaceDescriptor_cb _hidl_cb);
    using getHashChain_cb = std::function<void(const hidl_vec<hidl_array<uint8_t, 32>>& hashchain)>;
    virtual Return<void> getHashChain(getHashChain_cb _hidl_cb);
    virtual Return<void> setHALInstrumentation();
    // A local object cannot die apart from its caller: linking succeeds and never fires.
    virtual Return<bool> linkToDeath(const sp<hidl_death_recipient>& recipient, uint64_t cookie);
    virtual Return<void> ping();
    virtual Return<void> notifySyspropsChanged();
    virtual Return<bool> unlinkToDeath(const sp<hidl_death_recipient>& recipient);

    static Return<sp<IBase>> castFrom(const sp<IBase>& parent, bool emitError = false);
};

std::string toString(const sp<IBase>& o);

}  // namespace V1_0
}  // namespace base
}  // namespace hidl
}  // namespace android
