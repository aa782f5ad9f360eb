/*
 * The outgoing side of the transport towards one other process: its pooled two-way connections,
 * the ordered connection of its oneway calls and releases with their queue, and the death links
 * of this process's proxies to it.
 */
#pragma once

#include <android-base/thread_annotations.h>
#include <android-base/unique_fd.h>
#include <hidl/HidlSupport.h>
#include <hidl/RepeatedFailureLog.h>
#include <hwbinder/IBinder.h>
#include <utils/RefBase.h>

#include <deque>
#include <mutex>
#include <string>
#include <vector>

#include "Connection.h"

namespace android {
namespace hardware {

// Another process that owns objects this process holds proxies for. Calls to it go over pooled
// connections; oneway calls and reference releases over one ordered connection. Once it is seen
// dead, every call fails with DEAD_OBJECT and the death links fire.
//
// Asynchronous messages never wait for the peer: what its socket does not take at once is queued
// and written by the AsyncWriter, on the runtime's event loop, as it drains. The queue holds at
// most kAsyncSpace bytes (or one message, when that is larger); a oneway call that would pass it
// fails with FAILED_TRANSACTION. Releases are never refused (they are small, one per proxy
// dropped).
//
// Locks: mLock (the dead flag, idle connections, death links) and mOnewayLock (the oneway
// connection and its queue) are never held together, and neither is held while another lock is
// taken or while calling out of this class: death notices go to the binder threads through
// ProcessState::post(), and ProcessState and the AsyncWriter are called with neither held. A
// two-way call connects, sends and waits for its reply holding none.
class RemoteProcess : public virtual RefBase {
  public:
    // Half of the phone's per-process transaction buffer (1 MiB less two pages), the share it
    // gives to asynchronous transactions.
    static constexpr size_t kAsyncSpace = (1024 * 1024 - 8 * 1024) / 2;

    explicit RemoteProcess(const std::string& endpoint);
    ~RemoteProcess() override;

    const std::string& endpoint() const { return mEndpoint; }
    // The process id named in the endpoint.
    pid_t pid() const { return mPid; }
    status_t transact(uint64_t objectId, uint32_t code, const Parcel& data, Parcel* reply,
                      uint32_t flags);
    // Gives |count| references to |objectId| back to the owner.
    void release(uint64_t objectId, uint32_t count);

    status_t linkToDeath(BpHwBinder* owner, const sp<hidl_death_recipient>& recipient,
                         uint64_t cookie, const wp<hidl::base::V1_0::IBase>& who);
    status_t unlinkToDeath(BpHwBinder* owner, const wp<hidl_death_recipient>& recipient);
    void dropLinks(BpHwBinder* owner);

    bool isDead() const;
    // Marks the process dead (once) and queues its death notices for the binder thread.
    void markDead();

    // Writes queued messages while the socket takes them. True when nothing is left to write;
    // otherwise |waitOn| is a duplicate of the socket to wait on, or not open while the connection
    // must be tried again.
    bool flushQueued(android::base::unique_fd* waitOn);

  private:
    struct Link {
        BpHwBinder* owner;
        wp<hidl_death_recipient> recipient;
        uint64_t cookie;
        wp<hidl::base::V1_0::IBase> who;
    };

    status_t takeConnection(android::base::unique_fd* fd);
    void returnConnection(android::base::unique_fd fd);
    status_t sendOneway(MessageKind kind, uint64_t objectId, uint32_t code, uint32_t flags,
                        const Parcel* data);
    status_t sendOnewayLocked(MessageKind kind, uint64_t objectId, uint32_t code, uint32_t flags,
                              const MessageBody& body, const std::vector<int>& fds)
            REQUIRES(mOnewayLock);
    void dropQueueLocked() REQUIRES(mOnewayLock);

    const std::string mEndpoint;
    mutable std::mutex mLock;
    bool mDead GUARDED_BY(mLock) = false;
    bool mWatching GUARDED_BY(mLock) = false;
    std::vector<android::base::unique_fd> mIdle GUARDED_BY(mLock);
    std::vector<Link> mLinks GUARDED_BY(mLock);
    const pid_t mPid;
    std::mutex mOnewayLock;
    android::base::unique_fd mOneway GUARDED_BY(mOnewayLock);
    std::deque<PendingMessage> mQueue GUARDED_BY(mOnewayLock);
    size_t mQueuedBytes GUARDED_BY(mOnewayLock) = 0;
    // Oneway calls refused for a full queue: logged once, then counted (taken with no lock held).
    RepeatedFailureLog mFullQueue;
};

}  // namespace hardware
}  // namespace android
