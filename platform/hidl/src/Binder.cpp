#define LOG_TAG "hwbinder"

#include <hwbinder/IBinder.h>

#include "ProcessState.h"

namespace android {
namespace hardware {

status_t BHwBinder::transact(uint32_t code, const Parcel& data, Parcel* reply, uint32_t flags,
                             TransactCallback callback) {
    data.setDataPosition(0);
    return onTransact(code, data, reply, flags, std::move(callback));
}

status_t BHwBinder::onTransact(uint32_t, const Parcel&, Parcel*, uint32_t, TransactCallback) {
    return UNKNOWN_TRANSACTION;
}

BpHwBinder::BpHwBinder(const sp<RemoteProcess>& process, uint64_t objectId)
    : mProcess(process), mObjectId(objectId) {}

BpHwBinder::~BpHwBinder() {
    ProcessState::self()->forgetProxy(this);
    mProcess->dropLinks(this);
    uint32_t refs = mReceivedRefs.load();
    if (refs > 0 && !mProcess->isDead()) mProcess->release(mObjectId, refs);
}

status_t BpHwBinder::transact(uint32_t code, const Parcel& data, Parcel* reply, uint32_t flags,
                              TransactCallback callback) {
    status_t err = mProcess->transact(mObjectId, code, data, reply, flags);
    if (err == OK && callback && reply != nullptr) callback(*reply);
    return err;
}

status_t BpHwBinder::linkToDeath(const sp<hidl_death_recipient>& recipient, uint64_t cookie,
                                 const wp<hidl::base::V1_0::IBase>& who) {
    if (recipient == nullptr) return BAD_VALUE;
    return mProcess->linkToDeath(this, recipient, cookie, who);
}

status_t BpHwBinder::unlinkToDeath(const wp<hidl_death_recipient>& recipient) {
    return mProcess->unlinkToDeath(this, recipient);
}

bool BpHwBinder::isDead() const {
    return mProcess->isDead();
}

const std::string& BpHwBinder::endpoint() const {
    return mProcess->endpoint();
}

}  // namespace hardware
}  // namespace android
