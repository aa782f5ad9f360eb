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

#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <set>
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
// and written by the AsyncWriter thread as it drains. The queue holds at most kAsyncSpace bytes
// (or one message, when that is larger); a oneway call that would pass it fails with
// FAILED_TRANSACTION. Releases are never refused (they are small, one per proxy dropped).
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
    // otherwise |fd| is the socket to wait on, or -1 while the connection must be tried again.
    bool flushQueued(int* fd);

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
    bool mReportedFull GUARDED_BY(mOnewayLock) = false;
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
    // The references counted when |ids| were written into a parcel are held by process |pid|
    // (the parcel's receiver) from now on; when it dies they are given back.
    void attributeReferences(const std::vector<uint64_t>& ids, pid_t pid);
    // Process |pid| gives one reference to each of |ids| back (or the parcel never reached it).
    void releaseReferences(const std::vector<uint64_t>& ids, pid_t pid);
    void forgetProxy(BpHwBinder* proxy);

    // Runs |task| on a binder thread, after the work already queued.
    void post(std::function<void()> task);
    // Watches |process| through a connection to it that carries nothing and ends when the
    // process dies. The connection is made without waiting; while the process's listener takes
    // none, it is tried again from the poll loop, and a process that took none for a few seconds
    // is marked dead. DEAD_OBJECT (or another error) when nothing listens there.
    status_t watch(const sp<RemoteProcess>& process);
    // Calls |handler| on a binder thread whenever |fd| is readable (the fd stays the caller's).
    void addSource(int fd, std::function<void()> handler);

  private:
    friend class RuntimeTestAccess;  // tests/RuntimeTestAccess.h reads exportedObjectCount()

    ProcessState();

    // The number of objects exported and not yet released.
    size_t exportedObjectCount();

    enum class SourceType { kListen, kConnection, kWatch, kCustom, kHolder };
    // An accepted connection: its bytes are gathered by the polling thread, and a binder thread
    // gets only whole messages.
    struct Incoming {
        MessageReader reader;
        pid_t peer = 0;
        // A reply the peer has not taken yet; the connection is not read until it has.
        std::unique_ptr<PendingMessage> reply;
        // While a message or a reply is part way, a peer that makes no progress until then is
        // dropped.
        std::chrono::steady_clock::time_point deadline;
        bool ended = false;  // end of stream came after whole messages still to serve
    };
    struct Source {
        SourceType type;
        android::base::unique_fd owned;
        sp<RemoteProcess> remote;
        std::function<void()> handler;
        bool busy = false;
        std::unique_ptr<Incoming> incoming;  // kConnection
        pid_t pid = 0;                       // kHolder: the process whose end it reports
        uint32_t generation = 0;             // tells its events from those of an earlier fd
    };
    struct LocalObject {
        sp<BHwBinder> binder;
        // References counted and not yet known to be held by a process, and those held by each
        // process that received the object.
        uint64_t unattributed = 0;
        std::map<pid_t, uint64_t> holders;
        bool pinned = false;
        uint64_t refs() const;
    };

    status_t ensureListeningLocked() REQUIRES(mLock);
    void threadLoop();
    void wakeLocked() REQUIRES(mLock);
    // Adds a source to mSources and to the epoll set.
    void addSourceLocked(int fd, Source source) REQUIRES(mLock);
    // Asks epoll for the next event of a source (op: EPOLL_CTL_ADD or EPOLL_CTL_MOD).
    void armLocked(int fd, const Source& source, int op) REQUIRES(mLock);
    // Keeps mTimedConnections in step with a connection's state.
    void updateDeadlineLocked(int fd, const Source& source) REQUIRES(mLock);
    // Handles an event of a source that is not busy.
    void handleReadyLocked(int fd, Source* source, std::vector<Source>* closed) REQUIRES(mLock);
    // Reads what a connection has, hands a whole message to a binder thread.
    void serviceConnectionLocked(int fd, Source* source, std::vector<Source>* closed)
            REQUIRES(mLock);
    void dispatchLocked(int fd, Source* source) REQUIRES(mLock);
    // Removes a source; its descriptors go to |closed|, to be closed without the lock.
    std::map<int, Source>::iterator closeSourceLocked(std::map<int, Source>::iterator it,
                                                      std::vector<Source>* closed) REQUIRES(mLock);
    // Whether process |peer| may have one more connection (counted when it may).
    bool admitConnectionLocked(pid_t peer) REQUIRES(mLock);
    void handleMessage(int fd, pid_t peer, Message* message);
    void finishSource(int fd, bool close, std::unique_ptr<PendingMessage> reply = nullptr);
    void releaseLocal(uint64_t id, uint64_t count, pid_t holder);
    void dropIfUnusedLocked(std::map<uint64_t, LocalObject>::iterator it,
                            std::vector<sp<BHwBinder>>* dropped) REQUIRES(mLock);
    void watchHolderLocked(pid_t pid) REQUIRES(mLock);
    void addWatchLocked(const sp<RemoteProcess>& process, android::base::unique_fd fd)
            REQUIRES(mLock);
    // Tries the watch connections not made yet again; gives up on those past their deadline.
    void retryWatchesLocked(std::chrono::steady_clock::time_point now) REQUIRES(mLock);
    void holderDied(pid_t pid);

    std::mutex mLock;
    std::condition_variable mCond;
    size_t mMaxThreads GUARDED_BY(mLock) = 1;
    bool mCallerWillJoin GUARDED_BY(mLock) = false;
    bool mPoolStarted GUARDED_BY(mLock) = false;
    std::string mEndpoint GUARDED_BY(mLock);
    android::base::unique_fd mWakeFd;
    // Every source, each armed for one event at a time (EPOLLONESHOT) while it is not busy.
    android::base::unique_fd mEpollFd;
    std::map<int, Source> mSources GUARDED_BY(mLock);
    uint32_t mNextGeneration GUARDED_BY(mLock) = 1;
    // Connections part way through a message or a reply: only these have a deadline.
    std::set<int> mTimedConnections GUARDED_BY(mLock);
    std::deque<std::function<void()>> mTasks GUARDED_BY(mLock);
    bool mPolling GUARDED_BY(mLock) = false;
    uint64_t mNextObjectId GUARDED_BY(mLock) = 1;
    std::map<uint64_t, LocalObject> mLocals GUARDED_BY(mLock);
    std::map<BHwBinder*, uint64_t> mLocalIds GUARDED_BY(mLock);
    std::map<std::pair<std::string, uint64_t>, wp<BpHwBinder>> mProxies GUARDED_BY(mLock);
    std::map<std::string, wp<RemoteProcess>> mRemotes GUARDED_BY(mLock);
    std::map<pid_t, int> mHolderWatches GUARDED_BY(mLock);  // pid -> its pidfd source
    // Accepted connections by the process at their other end; an entry goes with the last one.
    struct PeerConnections {
        size_t count = 0;
        bool refused = false;  // one refusal was logged
    };
    std::map<pid_t, PeerConnections> mPeerConnections GUARDED_BY(mLock);
    struct PendingWatch {
        sp<RemoteProcess> process;
        std::chrono::steady_clock::time_point deadline;
    };
    std::vector<PendingWatch> mPendingWatches GUARDED_BY(mLock);
    std::chrono::steady_clock::time_point mNextWatchRetry GUARDED_BY(mLock);
    std::unique_ptr<uint8_t[]> mScratch GUARDED_BY(mLock);  // reads of the polling thread
};

}  // namespace hardware
}  // namespace android
