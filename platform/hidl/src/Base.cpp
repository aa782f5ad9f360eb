#define LOG_TAG "hidl_base"

#include <android-base/logging.h>
#include <android/hidl/base/1.0/BnHwBase.h>
#include <android/hidl/base/1.0/BpHwBase.h>
#include <android/hidl/base/1.0/IBase.h>
#include <hidl/HidlBinderSupport.h>

#include "StubCache.h"

namespace android {
namespace hidl {
namespace base {
namespace V1_0 {

using ::android::hardware::IBinder;
using ::android::hardware::Parcel;
using ::android::hardware::Status;
using ::android::hardware::TransactCallback;
using ::android::hardware::Void;

const char* IBase::descriptor = "android.hidl.base@1.0::IBase";

namespace {

const hidl_array<uint8_t, 32> kBaseHash = {{0xec, 0x7f, 0xd7, 0x9e, 0xd0, 0x2d, 0xfa, 0x85,
                                            0xbc, 0x49, 0x94, 0x26, 0xad, 0xae, 0x3e, 0xbe,
                                            0x23, 0xef, 0x05, 0x24, 0xf3, 0xcd, 0x69, 0x57,
                                            0x13, 0x93, 0x24, 0xb8, 0x3b, 0x18, 0xca, 0x4c}};

}  // namespace

Return<void> IBase::interfaceChain(interfaceChain_cb _hidl_cb) {
    _hidl_cb({descriptor});
    return Void();
}

Return<void> IBase::debug(const hidl_handle&, const hidl_vec<hidl_string>&) {
    return Void();
}

Return<void> IBase::interfaceDescriptor(interfaceDescriptor_cb _hidl_cb) {
    _hidl_cb(descriptor);
    return Void();
}

Return<void> IBase::getHashChain(getHashChain_cb _hidl_cb) {
    _hidl_cb({kBaseHash});
    return Void();
}

Return<void> IBase::setHALInstrumentation() {
    return Void();
}

Return<bool> IBase::linkToDeath(const sp<hidl_death_recipient>&, uint64_t) {
    return true;
}

Return<void> IBase::ping() {
    return Void();
}

Return<void> IBase::notifySyspropsChanged() {
    return Void();
}

Return<bool> IBase::unlinkToDeath(const sp<hidl_death_recipient>&) {
    return true;
}

Return<sp<IBase>> IBase::castFrom(const sp<IBase>& parent, bool) {
    return parent;
}

std::string toString(const sp<IBase>& o) {
    std::string d = "null";
    if (o != nullptr) {
        Return<void> r = o->interfaceDescriptor([&](const hidl_string& s) { d = s; });
        if (!r.isOk()) d = "dead " + d;
    }
    return "[" + d + (o != nullptr && o->isRemote() ? " remote]" : "]");
}

// ---- stub -----------------------------------------------------------------------------------

BnHwBase::BnHwBase(const sp<IBase>& impl) : BnHwBase(impl, "android.hidl.base@1.0", "IBase") {}

BnHwBase::BnHwBase(const sp<IBase>& impl, const std::string& prefix, const std::string& package)
    : ::android::hardware::details::HidlInstrumentor(prefix, package), _hidl_mImpl(impl) {}

BnHwBase::~BnHwBase() {
    ::android::hardware::details::forgetStub(_hidl_mImpl.get(), this);
}

::android::status_t BnHwBase::_hidl_ping(BnHwBase* _hidl_this, const Parcel& _hidl_data,
                                         Parcel* _hidl_reply, TransactCallback _hidl_cb) {
    if (!_hidl_data.enforceInterface(IBase::descriptor)) return ::android::BAD_TYPE;
    Return<void> ret = _hidl_this->getImpl()->ping();
    ret.assertOk();
    ::android::hardware::writeToParcel(Status::ok(), _hidl_reply);
    _hidl_cb(*_hidl_reply);
    return ::android::OK;
}

::android::status_t BnHwBase::onTransact(uint32_t code, const Parcel& data, Parcel* reply,
                                         uint32_t flags, TransactCallback cb) {
    using namespace ::android::hardware;
    if (code == IBase::kPing) return _hidl_ping(this, data, reply, cb);
    if (code != IBase::kInterfaceChain && code != IBase::kDebug &&
        code != IBase::kInterfaceDescriptor && code != IBase::kGetHashChain &&
        code != IBase::kSetHalInstrumentation && code != IBase::kNotifySyspropsChanged) {
        return ::android::UNKNOWN_TRANSACTION;
    }
    if (!data.enforceInterface(IBase::descriptor)) return ::android::BAD_TYPE;
    const bool oneway = (flags & IBinder::FLAG_ONEWAY) != 0;
    ::android::status_t err = ::android::OK;
    switch (code) {
        case IBase::kInterfaceChain: {
            Return<void> ret = _hidl_mImpl->interfaceChain([&](const hidl_vec<hidl_string>& c) {
                writeToParcel(Status::ok(), reply);
                writeStringVector(reply, c);
                cb(*reply);
            });
            ret.assertOk();
            break;
        }
        case IBase::kDebug: {
            hidl_handle fd;
            hidl_vec<hidl_string> options;
            err = readHandle(data, &fd);
            if (err == ::android::OK) err = readStringVector(data, &options);
            if (err != ::android::OK) return err;
            _hidl_mImpl->debug(fd, options).assertOk();
            writeToParcel(Status::ok(), reply);
            cb(*reply);
            break;
        }
        case IBase::kInterfaceDescriptor: {
            Return<void> ret = _hidl_mImpl->interfaceDescriptor([&](const hidl_string& d) {
                writeToParcel(Status::ok(), reply);
                writeString(reply, d);
                cb(*reply);
            });
            ret.assertOk();
            break;
        }
        case IBase::kGetHashChain: {
            Return<void> ret =
                    _hidl_mImpl->getHashChain([&](const hidl_vec<hidl_array<uint8_t, 32>>& h) {
                        writeToParcel(Status::ok(), reply);
                        writeVector(reply, h, [](Parcel* p, const hidl_array<uint8_t, 32>& a) {
                            return writeByteArray(p, a);
                        });
                        cb(*reply);
                    });
            ret.assertOk();
            break;
        }
        case IBase::kSetHalInstrumentation:
            configureInstrumentation();
            _hidl_mImpl->setHALInstrumentation().assertOk();
            break;
        case IBase::kNotifySyspropsChanged:
            _hidl_mImpl->notifySyspropsChanged().assertOk();
            break;
    }
    if (!oneway &&
        (code == IBase::kSetHalInstrumentation || code == IBase::kNotifySyspropsChanged)) {
        writeToParcel(Status::ok(), reply);
        cb(*reply);
    }
    return err;
}

}  // namespace V1_0
}  // namespace base
}  // namespace hidl

// ---- proxy ------------------------------------------------------------------------------------

namespace hardware {
namespace details {

using ::android::hidl::base::V1_0::IBase;

namespace {

Status callBase(IBinder* remote, uint32_t code, Parcel* reply, uint32_t flags = 0) {
    Parcel data;
    data.writeInterfaceToken(IBase::descriptor);
    return callRemote(remote, code, data, reply, flags);
}

}  // namespace

Return<void> BaseProxy::interfaceChain(IBinder* remote, IBase::interfaceChain_cb cb) {
    Parcel reply;
    Status status = callBase(remote, IBase::kInterfaceChain, &reply);
    if (!status.isOk()) return status;
    hidl_vec<hidl_string> chain;
    status_t err = readStringVector(reply, &chain);
    if (err != OK) return Status::fromStatusT(err);
    cb(chain);
    return Void();
}

Return<void> BaseProxy::debug(IBinder* remote, const hidl_handle& fd,
                              const hidl_vec<hidl_string>& options) {
    Parcel data;
    data.writeInterfaceToken(IBase::descriptor);
    status_t err = writeHandle(&data, fd);
    if (err == OK) err = writeStringVector(&data, options);
    if (err != OK) return Status::fromStatusT(err);
    Parcel reply;
    return callRemote(remote, IBase::kDebug, data, &reply);
}

Return<void> BaseProxy::interfaceDescriptor(IBinder* remote, IBase::interfaceDescriptor_cb cb) {
    Parcel reply;
    Status status = callBase(remote, IBase::kInterfaceDescriptor, &reply);
    if (!status.isOk()) return status;
    hidl_string d;
    status_t err = readString(reply, &d);
    if (err != OK) return Status::fromStatusT(err);
    cb(d);
    return Void();
}

Return<void> BaseProxy::getHashChain(IBinder* remote, IBase::getHashChain_cb cb) {
    Parcel reply;
    Status status = callBase(remote, IBase::kGetHashChain, &reply);
    if (!status.isOk()) return status;
    hidl_vec<hidl_array<uint8_t, 32>> hashes;
    status_t err = readVector(reply, &hashes, 32, [](const Parcel& p, hidl_array<uint8_t, 32>* a) {
        return readByteArray(p, a);
    });
    if (err != OK) return Status::fromStatusT(err);
    cb(hashes);
    return Void();
}

Return<void> BaseProxy::setHALInstrumentation(IBinder* remote) {
    Parcel reply;
    return callBase(remote, IBase::kSetHalInstrumentation, &reply, IBinder::FLAG_ONEWAY);
}

Return<void> BaseProxy::ping(IBinder* remote) {
    Parcel reply;
    return callBase(remote, IBase::kPing, &reply);
}

Return<void> BaseProxy::notifySyspropsChanged(IBinder* remote) {
    Parcel reply;
    return callBase(remote, IBase::kNotifySyspropsChanged, &reply, IBinder::FLAG_ONEWAY);
}

Return<bool> BaseProxy::linkToDeath(IBinder* remote, const sp<hidl_death_recipient>& recipient,
                                    uint64_t cookie, const wp<IBase>& who) {
    BpHwBinder* proxy = remote->remoteBinder();
    if (proxy == nullptr) return true;
    return proxy->linkToDeath(recipient, cookie, who) == OK;
}

Return<bool> BaseProxy::unlinkToDeath(IBinder* remote, const sp<hidl_death_recipient>& recipient) {
    BpHwBinder* proxy = remote->remoteBinder();
    if (proxy == nullptr) return true;
    return proxy->unlinkToDeath(recipient) == OK;
}

}  // namespace details
}  // namespace hardware
}  // namespace android
