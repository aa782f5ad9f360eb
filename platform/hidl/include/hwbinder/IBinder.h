/*
 * Binder objects: a local object (BHwBinder) that serves transactions, and a proxy (BpHwBinder)
 * that sends them to an object in another process.
 */
#pragma once

#include <hidl/HidlSupport.h>
#include <hwbinder/Parcel.h>
#include <utils/RefBase.h>

#include <cstdint>
#include <functional>
#include <string>

namespace android {
namespace hardware {

class BHwBinder;
class BpHwBinder;

// Called by a stub with the reply; sends it to the caller at once.
using TransactCallback = std::function<void(Parcel&)>;

class IBinder : public virtual RefBase {
  public:
    enum { FLAG_ONEWAY = 0x01 };
    // Codes at or above this value are reserved for the base interface.
    static constexpr uint32_t FIRST_CALL_TRANSACTION = 1;
    static constexpr uint32_t LAST_CALL_TRANSACTION = 0x0effffff;

    virtual status_t transact(uint32_t code, const Parcel& data, Parcel* reply, uint32_t flags = 0,
                              TransactCallback callback = nullptr) = 0;
    virtual BHwBinder* localBinder() { return nullptr; }
    virtual BpHwBinder* remoteBinder() { return nullptr; }
};

// A local object. Incoming transactions reach onTransact on a binder thread.
class BHwBinder : public IBinder {
  public:
    BHwBinder() = default;
    status_t transact(uint32_t code, const Parcel& data, Parcel* reply, uint32_t flags,
                      TransactCallback callback) final;
    BHwBinder* localBinder() final { return this; }

  protected:
    virtual status_t onTransact(uint32_t code, const Parcel& data, Parcel* reply, uint32_t flags,
                                TransactCallback callback);
};

class RemoteProcess;

// A proxy for an object of another process, named by the process's endpoint and the object id.
// One proxy exists per remote object and process.
class BpHwBinder : public IBinder {
  public:
    BpHwBinder(const sp<RemoteProcess>& process, uint64_t objectId);
    ~BpHwBinder() override;

    status_t transact(uint32_t code, const Parcel& data, Parcel* reply, uint32_t flags,
                      TransactCallback callback) override;
    BpHwBinder* remoteBinder() final { return this; }

    // |who| is what the recipient is told died (the interface proxy).
    status_t linkToDeath(const sp<hidl_death_recipient>& recipient, uint64_t cookie,
                         const wp<hidl::base::V1_0::IBase>& who);
    status_t unlinkToDeath(const wp<hidl_death_recipient>& recipient);
    bool isDead() const;

    const std::string& endpoint() const;
    uint64_t objectId() const { return mObjectId; }
    const sp<RemoteProcess>& process() const { return mProcess; }
    // One more reference received from the owner; returned to it when this proxy goes.
    void addReceivedReference() { mReceivedRefs++; }

  private:
    const sp<RemoteProcess> mProcess;
    const uint64_t mObjectId;
    std::atomic<uint32_t> mReceivedRefs{0};
};

}  // namespace hardware
}  // namespace android
