#include "TestPeer.h"

#include <hidl/ServiceManagement.h>

namespace test_peer {

using android::BAD_TYPE;
using android::OK;
using android::status_t;
using android::hardware::IBinder;
using android::hardware::Parcel;
using android::hardware::Status;
using android::hardware::TransactCallback;
using android::hardware::Void;
using android::hardware::details::callRemote;
using android::hidl::base::V1_0::BnHwBase;
using android::hidl::base::V1_0::BpHwBase;

const char* ITestPeer::descriptor = "vendor.test.peer@1.0::ITestPeer";

Return<void> ITestPeer::interfaceChain(interfaceChain_cb _hidl_cb) {
    _hidl_cb({descriptor, IBase::descriptor});
    return Void();
}

Return<void> ITestPeer::interfaceDescriptor(interfaceDescriptor_cb _hidl_cb) {
    _hidl_cb(descriptor);
    return Void();
}

Return<sp<ITestPeer>> ITestPeer::castFrom(const sp<IBase>& parent, bool emitError) {
    return android::hardware::castInterface<ITestPeer, IBase, BpHwTestPeer>(parent, descriptor,
                                                                            emitError);
}

sp<ITestPeer> ITestPeer::tryGetService(const std::string& name) {
    return android::hardware::details::getServiceInternal<BpHwTestPeer>(name, false, false);
}

status_t ITestPeer::registerAsService(const std::string& name) {
    return android::hardware::details::registerAsServiceInternal(this, name);
}

namespace {

__attribute__((constructor)) void registerStub() {
    android::hardware::details::gBnConstructorMap().set(
            ITestPeer::descriptor, [](void* impl) -> sp<IBinder> {
                return new BnHwTestPeer(static_cast<ITestPeer*>(static_cast<IBase*>(impl)));
            });
}

// The proxy side: write the token and arguments, call, read the results.
template <typename T, typename Read>
Return<T> call(IBinder* remote, uint32_t code, Parcel& data, Read read) {
    Parcel reply;
    Status status = callRemote(remote, code, data, &reply);
    if (!status.isOk()) return status;
    T out{};
    status_t err = read(reply, &out);
    if (err != OK) return Status::fromStatusT(err);
    return out;
}

Parcel& request(Parcel& data) {
    data.writeInterfaceToken(ITestPeer::descriptor);
    return data;
}

}  // namespace

Return<hidl_string> BpHwTestPeer::echo(const hidl_string& text) {
    Parcel data;
    android::hardware::writeString(&request(data), text);
    return call<hidl_string>(remote(), kEcho, data, [](const Parcel& p, hidl_string* s) {
        return android::hardware::readString(p, s);
    });
}

Return<bool> BpHwTestPeer::watch(const sp<IBase>& callback, uint64_t cookie) {
    Parcel data;
    request(data).writeStrongBinder(android::hardware::toBinder(callback));
    data.writeUint64(cookie);
    return call<bool>(remote(), kWatch, data,
                      [](const Parcel& p, bool* b) { return p.readBool(b); });
}

Return<int32_t> BpHwTestPeer::deathCount() {
    Parcel data;
    return call<int32_t>(remote(), kDeathCount, request(data),
                         [](const Parcel& p, int32_t* v) { return p.readInt32(v); });
}

Return<bool> BpHwTestPeer::callBack(const sp<IBase>& callback) {
    Parcel data;
    request(data).writeStrongBinder(android::hardware::toBinder(callback));
    return call<bool>(remote(), kCallBack, data,
                      [](const Parcel& p, bool* b) { return p.readBool(b); });
}

Return<void> BpHwTestPeer::makePipe(const hidl_string& content, makePipe_cb _hidl_cb) {
    Parcel data;
    android::hardware::writeString(&request(data), content);
    Parcel reply;
    Status status = callRemote(remote(), kMakePipe, data, &reply);
    if (!status.isOk()) return status;
    hidl_handle handle;
    status_t err = android::hardware::readHandle(reply, &handle);
    if (err != OK) return Status::fromStatusT(err);
    _hidl_cb(handle);
    return Void();
}

Return<void> BpHwTestPeer::sleepMs(int32_t ms) {
    Parcel data;
    request(data).writeInt32(ms);
    Parcel reply;
    return callRemote(remote(), kSleepMs, data, &reply);
}

Return<int32_t> BpHwTestPeer::maxConcurrency() {
    Parcel data;
    return call<int32_t>(remote(), kMaxConcurrency, request(data),
                         [](const Parcel& p, int32_t* v) { return p.readInt32(v); });
}

Return<int32_t> BpHwTestPeer::onewayCount() {
    Parcel data;
    return call<int32_t>(remote(), kOnewayCount, request(data),
                         [](const Parcel& p, int32_t* v) { return p.readInt32(v); });
}

Return<sp<IBase>> BpHwTestPeer::makeObject() {
    Parcel data;
    return call<sp<IBase>>(
            remote(), kMakeObject, request(data), [](const Parcel& p, sp<IBase>* object) {
                sp<IBinder> binder;
                status_t err = p.readStrongBinder(&binder);
                if (err == OK) {
                    *object = android::hardware::fromBinder<IBase, BpHwBase, BnHwBase>(binder);
                }
                return err;
            });
}

Return<bool> BpHwTestPeer::isLocal(const sp<IBase>& object) {
    Parcel data;
    request(data).writeStrongBinder(android::hardware::toBinder(object));
    return call<bool>(remote(), kIsLocal, data,
                      [](const Parcel& p, bool* b) { return p.readBool(b); });
}

Return<int32_t> BpHwTestPeer::poke(const sp<IBase>& callback, int32_t count) {
    Parcel data;
    request(data).writeStrongBinder(android::hardware::toBinder(callback));
    data.writeInt32(count);
    return call<int32_t>(remote(), kPoke, data,
                         [](const Parcel& p, int32_t* n) { return p.readInt32(n); });
}

Return<void> BpHwTestPeer::forget() {
    Parcel data;
    Parcel reply;
    return callRemote(remote(), kForget, request(data), &reply);
}

status_t BnHwTestPeer::onTransact(uint32_t code, const Parcel& data, Parcel* reply, uint32_t flags,
                                  TransactCallback cb) {
    if (code < ITestPeer::kEcho || code > ITestPeer::kPoke)
        return BnHwBase::onTransact(code, data, reply, flags, cb);
    if (!data.enforceInterface(ITestPeer::descriptor)) return BAD_TYPE;
    auto* impl = static_cast<ITestPeer*>(getImpl().get());
    status_t err = OK;
    auto replyOk = [&]() { android::hardware::writeToParcel(Status::ok(), reply); };
    switch (code) {
        case ITestPeer::kEcho: {
            hidl_string text;
            if ((err = android::hardware::readString(data, &text)) != OK) return err;
            hidl_string out = impl->echo(text);
            replyOk();
            err = android::hardware::writeString(reply, out);
            break;
        }
        case ITestPeer::kMakeObject: {
            sp<IBase> object = impl->makeObject();
            replyOk();
            err = reply->writeStrongBinder(android::hardware::toBinder(object));
            break;
        }
        case ITestPeer::kWatch:
        case ITestPeer::kCallBack:
        case ITestPeer::kIsLocal: {
            sp<IBinder> binder;
            if ((err = data.readStrongBinder(&binder)) != OK) return err;
            sp<IBase> callback = android::hardware::fromBinder<IBase, BpHwBase, BnHwBase>(binder);
            bool out;
            if (code == ITestPeer::kWatch) {
                uint64_t cookie;
                if ((err = data.readUint64(&cookie)) != OK) return err;
                out = impl->watch(callback, cookie);
            } else if (code == ITestPeer::kCallBack) {
                out = impl->callBack(callback);
            } else {
                out = impl->isLocal(callback);
            }
            replyOk();
            err = reply->writeBool(out);
            break;
        }
        case ITestPeer::kPoke: {
            sp<IBinder> binder;
            int32_t count;
            if ((err = data.readStrongBinder(&binder)) != OK) return err;
            if ((err = data.readInt32(&count)) != OK) return err;
            int32_t out = impl->poke(
                    android::hardware::fromBinder<IBase, BpHwBase, BnHwBase>(binder), count);
            replyOk();
            err = reply->writeInt32(out);
            break;
        }
        case ITestPeer::kDeathCount:
        case ITestPeer::kMaxConcurrency:
        case ITestPeer::kOnewayCount: {
            int32_t out = code == ITestPeer::kDeathCount       ? impl->deathCount()
                          : code == ITestPeer::kMaxConcurrency ? impl->maxConcurrency()
                                                               : impl->onewayCount();
            replyOk();
            err = reply->writeInt32(out);
            break;
        }
        case ITestPeer::kMakePipe: {
            hidl_string content;
            if ((err = android::hardware::readString(data, &content)) != OK) return err;
            impl->makePipe(content, [&](const hidl_handle& handle) {
                    replyOk();
                    err = android::hardware::writeHandle(reply, handle);
                    cb(*reply);  // sent while the handle is still open
                }).assertOk();
            return err;
        }
        case ITestPeer::kSleepMs: {
            int32_t ms;
            if ((err = data.readInt32(&ms)) != OK) return err;
            impl->sleepMs(ms).assertOk();
            replyOk();
            break;
        }
        case ITestPeer::kForget:
            impl->forget().assertOk();
            replyOk();
            break;
    }
    cb(*reply);
    return err;
}

}  // namespace test_peer
