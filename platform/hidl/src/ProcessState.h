/*
 * The process's side of the transport: its endpoint (a listening socket, made when the process
 * first exports an object), its exported objects, its proxies and the processes behind them, and
 * the binder thread pool that serves incoming calls, death notices and registry notifications.
 */
#pragma once

#include <android-base/thread_annotations.h>
#include <android-base/unique_fd.h>
#include <hidl/HidlSupport.h>
#include <hwbinder/IBinder.h>
#include <utils/RefBase.h>

#include <condition_variable>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <vector>

namespace android {
namespace hardware {

// Another process that owns objects this process holds proxies for. Calls to it go over pooled
// connections; oneway calls and reference releases over one ordered connection. Once it is seen
// dead, every call fails with DEAD_OBJECT and the death links fire.
class RemoteProcess : public virtual RefBase {
  public:
    explicit RemoteProcess(const std::string& endpoint) : mEndpoint(endpoint) {}
    ~RemoteProcess() override;

    const std::string& endpoint() const { return mEndpoint; }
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

  private:
    struct Link {
        BpHwBinder* owner;
        wp<hidl_death_recipient> recipient;
        uint64_t cookie;
        wp<hidl::base::V1_0::IBase> who;
    };

    status_t takeConnection(android::base::unique_fd* fd);
    void returnConnection(android::base::unique_fd fd);
    status_t sendOneway(uint32_t kind, uint64_t objectId, uint32_t code, uint32_t flags,
                        const Parcel* data);

    const std::string mEndpoint;
    mutable std::mutex mLock;
    bool mDead GUARDED_BY(mLock) = false;
    bool mWatching GUARDED_BY(mLock) = false;
    std::vector<android::base::unique_fd> mIdle GUARDED_BY(mLock);
    std::vector<Link> mLinks GUARDED_BY(mLock);
    std::mutex mOnewayLock;
    android::base::unique_fd mOneway GUARDED_BY(mOnewayLock);
};

class ProcessState {
  public:
    // The process's one instance; never destroyed, so binder threads may outlive main().
    static ProcessState* self();

    void configureThreadPool(size_t maxThreads, bool callerWillJoin);
    // Starts the pool's own threads unless already started.
    void startThreadPool();
    [[noreturn]] void joinThreadPool();

    // The endpoint of this process, created on first use.
    status_t endpoint(std::string* endpoint);
    // The endpoint if the process has one already, else "".
    std::string currentEndpoint();

    // What a parcel carries for |binder|: the owner's endpoint and the object id. |counted| is
    // false for a proxy passed on, whose owner did not count this reference.
    status_t flattenBinder(const sp<IBinder>& binder, std::string* endpoint, uint64_t* id,
                           bool* counted);
    status_t unflattenBinder(const std::string& endpoint, uint64_t id, bool counted,
                             sp<IBinder>* binder);
    // Keeps |binder| for the life of the process (registered services) and returns its id.
    status_t pinLocal(const sp<BHwBinder>& binder, uint64_t* id);
    sp<BHwBinder> lookupLocal(uint64_t id);
    void forgetProxy(BpHwBinder* proxy);

    // Runs |task| on a binder thread, after the work already queued.
    void post(std::function<void()> task);
    // Watches a connection to |process| that carries nothing: it ends when the process dies.
    void watch(const sp<RemoteProcess>& process, android::base::unique_fd fd);
    // Calls |handler| on a binder thread whenever |fd| is readable (the fd stays the caller's).
    void addSource(int fd, std::function<void()> handler);

    // Test hook: the number of objects exported and not yet released.
    size_t exportedObjectCount();

  private:
    ProcessState();

    enum class SourceType { kListen, kConnection, kWatch, kCustom };
    struct Source {
        SourceType type;
        android::base::unique_fd owned;
        sp<RemoteProcess> remote;
        std::function<void()> handler;
        bool busy = false;
    };
    struct LocalObject {
        sp<BHwBinder> binder;
        uint64_t refs = 0;
        bool pinned = false;
    };

    status_t ensureListeningLocked() REQUIRES(mLock);
    void threadLoop();
    void wakeLocked() REQUIRES(mLock);
    void handleConnection(int fd);
    void finishSource(int fd, bool close);
    void acquireLocal(uint64_t id);
    void releaseLocal(uint64_t id, uint32_t count);

    std::mutex mLock;
    std::condition_variable mCond;
    size_t mMaxThreads GUARDED_BY(mLock) = 1;
    bool mCallerWillJoin GUARDED_BY(mLock) = false;
    bool mPoolStarted GUARDED_BY(mLock) = false;
    std::string mEndpoint GUARDED_BY(mLock);
    android::base::unique_fd mWakeFd;
    std::map<int, Source> mSources GUARDED_BY(mLock);
    std::deque<std::function<void()>> mTasks GUARDED_BY(mLock);
    bool mPolling GUARDED_BY(mLock) = false;
    uint64_t mNextObjectId GUARDED_BY(mLock) = 1;
    std::map<uint64_t, LocalObject> mLocals GUARDED_BY(mLock);
    std::map<BHwBinder*, uint64_t> mLocalIds GUARDED_BY(mLock);
    std::map<std::pair<std::string, uint64_t>, wp<BpHwBinder>> mProxies GUARDED_BY(mLock);
    std::map<std::string, wp<RemoteProcess>> mRemotes GUARDED_BY(mLock);
};

}  // namespace hardware
}  // namespace android
