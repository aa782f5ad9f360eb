/*
 * The proxy side of the base interface. BpInterface<I> gives any interface's proxy the base
 * methods over binder, so a proxy only writes its own methods.
 */
#pragma once

#include <android/hidl/base/1.0/IBase.h>
#include <hidl/HidlInstrumentor.h>
#include <hwbinder/IBinder.h>

namespace android {
namespace hardware {

// Holds the binder a proxy talks to.
class BpHwRefBase : public virtual RefBase {
  public:
    explicit BpHwRefBase(const sp<IBinder>& remote) : mRemote(remote) {}
    IBinder* remote() const { return mRemote.get(); }
    const sp<IBinder>& remoteBinder() const { return mRemote; }

  private:
    const sp<IBinder> mRemote;
};

namespace details {

// The base methods of a remote object, shared by every proxy.
struct BaseProxy {
    static Return<void> interfaceChain(IBinder* remote,
                                       hidl::base::V1_0::IBase::interfaceChain_cb cb);
    static Return<void> debug(IBinder* remote, const hidl_handle& fd,
                              const hidl_vec<hidl_string>& options);
    static Return<void> interfaceDescriptor(IBinder* remote,
                                            hidl::base::V1_0::IBase::interfaceDescriptor_cb cb);
    static Return<void> getHashChain(IBinder* remote, hidl::base::V1_0::IBase::getHashChain_cb cb);
    static Return<void> setHALInstrumentation(IBinder* remote);
    static Return<void> ping(IBinder* remote);
    static Return<void> notifySyspropsChanged(IBinder* remote);
    static Return<bool> linkToDeath(IBinder* remote, const sp<hidl_death_recipient>& recipient,
                                    uint64_t cookie, const wp<hidl::base::V1_0::IBase>& who);
    static Return<bool> unlinkToDeath(IBinder* remote, const sp<hidl_death_recipient>& recipient);
};

}  // namespace details

// Base of every proxy: the interface, its binder, and the base methods sent over binder.
template <typename INTERFACE>
class BpInterface : public INTERFACE, public BpHwRefBase {
  public:
    explicit BpInterface(const sp<IBinder>& remote) : BpHwRefBase(remote) {}
    bool isRemote() const override { return true; }

    Return<void> interfaceChain(hidl::base::V1_0::IBase::interfaceChain_cb cb) override {
        return details::BaseProxy::interfaceChain(remote(), cb);
    }
    Return<void> debug(const hidl_handle& fd, const hidl_vec<hidl_string>& options) override {
        return details::BaseProxy::debug(remote(), fd, options);
    }
    Return<void> interfaceDescriptor(hidl::base::V1_0::IBase::interfaceDescriptor_cb cb) override {
        return details::BaseProxy::interfaceDescriptor(remote(), cb);
    }
    Return<void> getHashChain(hidl::base::V1_0::IBase::getHashChain_cb cb) override {
        return details::BaseProxy::getHashChain(remote(), cb);
    }
    Return<void> setHALInstrumentation() override {
        return details::BaseProxy::setHALInstrumentation(remote());
    }
    Return<void> ping() override { return details::BaseProxy::ping(remote()); }
    Return<void> notifySyspropsChanged() override {
        return details::BaseProxy::notifySyspropsChanged(remote());
    }
    Return<bool> linkToDeath(const sp<hidl_death_recipient>& recipient, uint64_t cookie) override {
        return details::BaseProxy::linkToDeath(remote(), recipient, cookie,
                                               wp<hidl::base::V1_0::IBase>(this));
    }
    Return<bool> unlinkToDeath(const sp<hidl_death_recipient>& recipient) override {
        return details::BaseProxy::unlinkToDeath(remote(), recipient);
    }
};

}  // namespace hardware

namespace hidl {
namespace base {
namespace V1_0 {

struct BpHwBase : public ::android::hardware::BpInterface<IBase> {
    explicit BpHwBase(const sp<::android::hardware::IBinder>& remote)
        : ::android::hardware::BpInterface<IBase>(remote) {}
    typedef IBase Pure;
};

}  // namespace V1_0
}  // namespace base
}  // namespace hidl
}  // namespace android
