/*
 * A small interface written by hand, the way the generator would, to exercise the transport
 * from tests: strings, callbacks in both directions, death links, handles, slow calls.
 */
#pragma once

#include <android/hidl/base/1.0/BnHwBase.h>
#include <android/hidl/base/1.0/BpHwBase.h>
#include <android/hidl/base/1.0/IBase.h>
#include <hidl/HidlBinderSupport.h>

namespace test_peer {

using android::sp;
using android::hardware::hidl_handle;
using android::hardware::hidl_string;
using android::hardware::Return;
using android::hidl::base::V1_0::IBase;

struct ITestPeer : public IBase {
    static const char* descriptor;
    enum : uint32_t {
        kEcho = 1,
        kWatch = 2,
        kDeathCount = 3,
        kCallBack = 4,
        kMakePipe = 5,
        kSleepMs = 6,
        kMaxConcurrency = 7,
        kForget = 8,
        kOnewayCount = 9,
        kMakeObject = 10,
        kIsLocal = 11,
        kPoke = 12,
    };

    virtual Return<hidl_string> echo(const hidl_string& text) = 0;
    // Links a death recipient with |cookie| to |callback| and keeps it.
    virtual Return<bool> watch(const sp<IBase>& callback, uint64_t cookie) = 0;
    // Callbacks seen dead so far.
    virtual Return<int32_t> deathCount() = 0;
    // Pings |callback| from the server.
    virtual Return<bool> callBack(const sp<IBase>& callback) = 0;
    // A handle whose descriptor reads |content|.
    using makePipe_cb = std::function<void(const hidl_handle& handle)>;
    virtual Return<void> makePipe(const hidl_string& content, makePipe_cb _hidl_cb) = 0;
    virtual Return<void> sleepMs(int32_t ms) = 0;
    // Most calls of sleepMs seen running at once.
    virtual Return<int32_t> maxConcurrency() = 0;
    // Drops every callback kept by watch.
    virtual Return<void> forget() = 0;
    // notifySyspropsChanged calls served so far.
    virtual Return<int32_t> onewayCount() = 0;
    // A new object of the server.
    virtual Return<sp<IBase>> makeObject() = 0;
    // Whether |object| lives in the server's process.
    virtual Return<bool> isLocal(const sp<IBase>& object) = 0;
    // Sends |count| oneway calls (notifySyspropsChanged) to |callback|; the number accepted.
    virtual Return<int32_t> poke(const sp<IBase>& callback, int32_t count) = 0;

    Return<void> interfaceChain(interfaceChain_cb _hidl_cb) override;
    Return<void> interfaceDescriptor(interfaceDescriptor_cb _hidl_cb) override;

    static Return<sp<ITestPeer>> castFrom(const sp<IBase>& parent, bool emitError = false);
    static sp<ITestPeer> tryGetService(const std::string& name);
    android::status_t registerAsService(const std::string& name);
};

struct BpHwTestPeer : public android::hardware::BpInterface<ITestPeer> {
    explicit BpHwTestPeer(const sp<android::hardware::IBinder>& remote)
        : android::hardware::BpInterface<ITestPeer>(remote) {}
    typedef ITestPeer Pure;

    Return<hidl_string> echo(const hidl_string& text) override;
    Return<bool> watch(const sp<IBase>& callback, uint64_t cookie) override;
    Return<int32_t> deathCount() override;
    Return<bool> callBack(const sp<IBase>& callback) override;
    Return<void> makePipe(const hidl_string& content, makePipe_cb _hidl_cb) override;
    Return<void> sleepMs(int32_t ms) override;
    Return<int32_t> maxConcurrency() override;
    Return<void> forget() override;
    Return<int32_t> onewayCount() override;
    Return<sp<IBase>> makeObject() override;
    Return<bool> isLocal(const sp<IBase>& object) override;
    Return<int32_t> poke(const sp<IBase>& callback, int32_t count) override;
};

struct BnHwTestPeer : public android::hidl::base::V1_0::BnHwBase {
    explicit BnHwTestPeer(const sp<ITestPeer>& impl)
        : BnHwBase(impl, "vendor.test.peer@1.0", "ITestPeer") {}
    android::status_t onTransact(uint32_t code, const android::hardware::Parcel& data,
                                 android::hardware::Parcel* reply, uint32_t flags,
                                 android::hardware::TransactCallback cb) override;
};

}  // namespace test_peer
