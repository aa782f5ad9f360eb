#pragma once

#include <android/hidl/base/1.0/IBase.h>
#include <hidl/HidlInstrumentor.h>
#include <hidl/Status.h>
#include <hidl/TaskRunner.h>

#include <functional>
#include <string>

namespace android {
namespace hardware {
namespace details {

// The part of a pass-through wrapper (Bs) that is the same for every interface I: the base
// operations reach the implementation on the caller's thread, and oneway calls go through a
// queue of at most TaskRunner::kDefaultLimit tasks served by a thread of its own. Each
// interface's Bs class derives from this and adds its own methods.
template <typename I>
class BsInterface : public I, public HidlInstrumentor {
  public:
    Return<void> interfaceChain(typename I::interfaceChain_cb _hidl_cb) override {
        return mImpl->interfaceChain(_hidl_cb);
    }
    Return<void> debug(const hidl_handle& fd, const hidl_vec<hidl_string>& options) override {
        return mImpl->debug(fd, options);
    }
    Return<void> interfaceDescriptor(typename I::interfaceDescriptor_cb _hidl_cb) override {
        return mImpl->interfaceDescriptor(_hidl_cb);
    }
    Return<void> getHashChain(typename I::getHashChain_cb _hidl_cb) override {
        return mImpl->getHashChain(_hidl_cb);
    }
    Return<void> setHALInstrumentation() override {
        configureInstrumentation();
        return Void();
    }
    Return<bool> linkToDeath(const sp<hidl_death_recipient>& recipient, uint64_t cookie) override {
        return mImpl->linkToDeath(recipient, cookie);
    }
    Return<void> ping() override { return Void(); }
    Return<void> notifySyspropsChanged() override {
        sp<I> impl = mImpl;
        return addOnewayTask([impl] { impl->notifySyspropsChanged().isOk(); });
    }
    Return<bool> unlinkToDeath(const sp<hidl_death_recipient>& recipient) override {
        return mImpl->unlinkToDeath(recipient);
    }

  protected:
    BsInterface(const sp<I>& impl, const std::string& package, const std::string& interface)
        : HidlInstrumentor(package, interface), mImpl(impl) {
        mOnewayQueue.start(TaskRunner::kDefaultLimit);
    }

    Return<void> addOnewayTask(std::function<void(void)> fun) {
        if (!mOnewayQueue.push(std::move(fun))) {
            return Status::fromExceptionCode(
                    Status::EX_TRANSACTION_FAILED,
                    "Passthrough oneway function queue exceeds maximum size.");
        }
        return Void();
    }

    const sp<I> mImpl;
    // Declared after mImpl: its thread ends before the implementation is released.
    TaskRunner mOnewayQueue;
};

}  // namespace details
}  // namespace hardware
}  // namespace android
