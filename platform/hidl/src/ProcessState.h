/*
 * The process's side of the transport: its endpoint (a listening socket, made when the process
 * first exports an object), its exported objects, its proxies and the processes behind them, and
 * the binder thread pool that serves incoming calls, death notices and registry notifications.
 */
#pragma once

#include <android-base/thread_annotations.h>
#include <android-base/unique_fd.h>
#include <hidl/HidlSupport.h>
#include <hidl/RepeatedFailureLog.h>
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
#include "EventLoop.h"
#include "ExportedObjects.h"
#include "Listener.h"
#include "LoopSource.h"
#include "PendingWatches.h"
#include "ProxyTable.h"
#include "RemoteProcess.h"

namespace android {
namespace hardware {

// The process's one transport state, in three parts:
// - the endpoint (ProcessState.cpp), and the proxies to other processes (mProxies, a ProxyTable);
// - the table of exported objects with the references each holder process has (mExported, an
//   ExportedObjects), and the pidfd watches that give them back when a holder dies
//   (DeathWatches.cpp);
// - the runtime's one event loop and the binder thread pool. The loop's mechanics are an
//   EventLoop (mLoop: the epoll set, the sources with their generations and arming, the timers);
//   what the runtime does with its sources is here: PollLoop.cpp holds the pool and the polling
//   (one thread at a time: a free binder thread; while none is free, or the process has no pool,
//   and the loop has sources of its own, the runtime's loop thread, HwBinderLoop, which runs no
//   tasks) and what becomes of each kind of source (the listener, accepted connections, death
//   watches, holders' pidfds, custom sources run as tasks by the pool, and the loop's own: the
//   asynchronous writer's and the dump writer's descriptors, delayed messages).
//   IncomingConnections.cpp holds what the loop does with the connections peers make (accepting
//   them within the budget the Listener keeps, gathering their messages, serving them, writing
//   the replies), DeathWatches.cpp the watches of other processes' ends (with the PendingWatches
//   not connected yet).
//
// Locks: mLock guards the endpoint and the loop (mLoop, mListener and mPendingWatches have no lock
// of their own; their methods run with mLock held); the proxies and the exported objects have
// locks of their own (ProxyTable.h, ExportedObjects.h). All three are leaves: no other lock is
// taken while one is held (only the RepeatedFailureLogs' own, which are leaves that nothing is
// called under; not a RemoteProcess's, not the AsyncWriter's or the DumpWriter's), and nothing is
// called out with one held: stubs, death recipients and custom handlers run as tasks without
// mLock, the callbacks and messages of the loop's own sources on the polling thread without it,
// and the objects and the sources (with their descriptors) a change drops are released after the
// lock is let go. The AsyncWriter arms its sources holding its own lock, so that lock comes
// before mLock. mCond (the waits of the pool's idle threads) and mLoopThreadCond (the loop
// thread's) go with mLock.
class ProcessState {
  public:
    // The process's one instance; never destroyed, so binder threads may outlive main().
    static ProcessState* self();

    // ---- The endpoint and the proxies (ProcessState.cpp, ProxyTable.h) ----

    // The endpoint of this process, created on first use.
    status_t endpoint(std::string* endpoint);
    // The endpoint if the process has one already, else "".
    std::string currentEndpoint();
    // |sender|, when not 0, is the process that wrote the object: one it counted must be at an
    // endpoint of its own, and one it passed on uncounted must be its own or this process's
    // (the owner of anything else could neither count nor vouch for it). PERMISSION_DENIED
    // otherwise.
    status_t unflattenBinder(const std::string& endpoint, uint64_t id, bool counted,
                             sp<IBinder>* binder, pid_t sender = 0);
    void forgetProxy(BpHwBinder* proxy);

    // ---- Exported objects and their holders (ProcessState.cpp, DeathWatches.cpp) ----

    // What a parcel carries for |binder|: the owner's endpoint and the object id. |counted| is
    // false for a proxy passed on, whose owner did not count this reference.
    status_t flattenBinder(const sp<IBinder>& binder, std::string* endpoint, uint64_t* id,
                           bool* counted);
    // Keeps |binder| for the life of the process (registered services) and returns its id.
    status_t pinLocal(const sp<BHwBinder>& binder, uint64_t* id);
    sp<BHwBinder> lookupLocal(uint64_t id);
    // The references counted when |ids| were written into a parcel are held by process |pid|
    // (the parcel's receiver) from now on; when it dies they are given back.
    void attributeReferences(const std::vector<uint64_t>& ids, pid_t pid);
    // Process |pid| gives one reference to each of |ids| back (or the parcel never reached it).
    void releaseReferences(const std::vector<uint64_t>& ids, pid_t pid);

    // ---- The poll loop and the thread pool (PollLoop.cpp) ----

    void configureThreadPool(size_t maxThreads, bool callerWillJoin);
    // Starts the pool's own threads unless already started.
    void startThreadPool();
    [[noreturn]] void joinThreadPool();
    // Runs |task| on a binder thread, after the work already queued.
    void post(std::function<void()> task);
    // Watches |process| through a connection to it that carries nothing and ends when the
    // process dies. The connection is made without waiting; while the process's listener takes
    // none, it is tried again from the poll loop, and a process that took none for a few seconds
    // is marked dead. DEAD_OBJECT (or another error) when nothing listens there.
    status_t watch(const sp<RemoteProcess>& process);
    // Calls |handler| on a binder thread whenever |fd| is readable (the fd stays the caller's).
    void addSource(int fd, std::function<void()> handler);

    // ---- Sources of the loop's own, run on the polling thread (PollLoop.cpp) ----

    // What a source of the loop's own waits for next, and its callback (LoopSource.h).
    using LoopWait = hardware::LoopWait;
    using LoopCallback = hardware::LoopCallback;
    // Watches |fd|, which the loop owns from now on, for |wait|.
    void addFd(android::base::unique_fd fd, LoopWait wait, LoopCallback callback);
    // Runs |message| on the polling thread once |delay| has passed, under the same rules as a
    // source's callback.
    void sendMessageDelayed(std::chrono::milliseconds delay, std::function<void()> message);

  private:
    friend class RuntimeTestAccess;  // tests/RuntimeTestAccess.h reads exportedObjectCount()

    ProcessState();

    // ProcessState.cpp
    status_t ensureListeningLocked() REQUIRES(mLock);

    // The number of objects exported and not yet released.
    size_t exportedObjectCount() { return mExported.size(); }
    // Watches process |pid| with a pidfd, unless it is watched already: when it dies, the
    // references it holds are given back (holderDied).
    void watchHolderLocked(pid_t pid) REQUIRES(mLock);
    void holderDied(pid_t pid);

    // PollLoop.cpp, IncomingConnections.cpp, DeathWatches.cpp
    // A binder thread: runs tasks, and polls when no other thread does.
    void threadLoop();
    // The loop thread: polls while no binder thread is free and the loop has sources of its own.
    void loopThreadMain();
    bool loopThreadShouldPollLocked() const REQUIRES(mLock) {
        return !mPolling && mFreePoolThreads == 0 && mLoop.hasOwnWork();
    }
    void startLoopThreadLocked() REQUIRES(mLock);
    // Waits for events once and handles them; lets |lock| (of mLock) go while it waits, and while
    // it closes descriptors and runs the loop's own callbacks.
    void pollOnceLocked(std::unique_lock<std::mutex>& lock, bool loopThread) REQUIRES(mLock);
    // Runs |calls| without the lock and applies what the sources' callbacks asked for.
    void runLoopCallsLocked(std::unique_lock<std::mutex>& lock, std::vector<EventLoop::Call>* calls)
            REQUIRES(mLock);
    // Wakes a thread inside epoll_wait and the pool's threads waiting for work or their turn.
    void wakeLocked() REQUIRES(mLock);
    // Adds a source to the loop, armed for its first event.
    void addSourceLocked(int fd, LoopSource source) REQUIRES(mLock);
    // Keeps mTimedConnections in step with a connection's state.
    void updateDeadlineLocked(int fd, const LoopSource& source) REQUIRES(mLock);
    // Handles the |events| of a source that is not busy; a kLoop source's callback goes to |calls|.
    void handleReadyLocked(int fd, LoopSource* source, uint32_t events,
                           std::vector<LoopSource>* closed, std::vector<EventLoop::Call>* calls)
            REQUIRES(mLock);
    // Reads what a connection has, hands a whole message to a binder thread.
    void serviceConnectionLocked(int fd, LoopSource* source, std::vector<LoopSource>* closed)
            REQUIRES(mLock);
    void dispatchLocked(int fd, LoopSource* source) REQUIRES(mLock);
    // Removes a source; its descriptors go to |closed|, to be closed without the lock.
    std::map<int, LoopSource>::iterator closeSourceLocked(std::map<int, LoopSource>::iterator it,
                                                          std::vector<LoopSource>* closed)
            REQUIRES(mLock);
    // Counts what a connection holds now in the budget, closing connections of a process that
    // holds more when all peers' bound is reached; false when it passes the budget (logged).
    bool chargeConnectionLocked(IncomingConnection* in, std::vector<LoopSource>* closed)
            REQUIRES(mLock);
    // Closes the connection of |pid| that holds the most and is not being served; false when
    // there is none.
    bool dropLargestConnectionLocked(pid_t pid, std::vector<LoopSource>* closed) REQUIRES(mLock);
    // Accepts the listener's waiting connections, a few at a time.
    void acceptLocked(int fd) REQUIRES(mLock);
    // Arms the listener again once its pause (when even shedding failed) is over.
    void resumeListenerLocked(std::chrono::steady_clock::time_point now) REQUIRES(mLock);
    void handleMessage(int fd, pid_t peer, Message* message);
    // Logs (once, then counted) a connection dropped for a forged object.
    void reportForgedObject(pid_t peer);
    void finishSource(int fd, bool close, std::unique_ptr<PendingMessage> reply = nullptr);
    void addWatchLocked(const sp<RemoteProcess>& process, android::base::unique_fd fd)
            REQUIRES(mLock);
    // Tries the watch connections not made yet again; gives up on those past their deadline.
    void retryWatchesLocked(std::chrono::steady_clock::time_point now) REQUIRES(mLock);

    std::mutex mLock;

    // The endpoint and the proxies.
    std::string mEndpoint GUARDED_BY(mLock);
    ProxyTable mProxies;  // its own lock

    // Exported objects (their own lock) and the watches of their holders.
    ExportedObjects mExported;
    std::map<pid_t, int> mHolderWatches GUARDED_BY(mLock);  // pid -> its pidfd source

    // The event loop and the thread pool.
    EventLoop mLoop GUARDED_BY(mLock);
    std::condition_variable mCond;
    size_t mMaxThreads GUARDED_BY(mLock) = 1;
    bool mCallerWillJoin GUARDED_BY(mLock) = false;
    bool mPoolStarted GUARDED_BY(mLock) = false;
    std::deque<std::function<void()>> mTasks GUARDED_BY(mLock);
    // A thread is inside epoll_wait (and wants waking for new work and deadlines).
    bool mPolling GUARDED_BY(mLock) = false;
    // Binder threads not running a task (polling, or waiting for work or their turn to poll).
    size_t mFreePoolThreads GUARDED_BY(mLock) = 0;
    std::condition_variable mLoopThreadCond;
    bool mLoopThreadStarted GUARDED_BY(mLock) = false;
    // The loop thread is the one polling; a binder thread that comes free woke it to take over.
    bool mLoopThreadPolling GUARDED_BY(mLock) = false;
    bool mLoopThreadNudged GUARDED_BY(mLock) = false;

    // The listener and the connections peers made.
    Listener mListener GUARDED_BY(mLock);
    // Connections part way through a message or a reply: only these have a deadline.
    std::set<int> mTimedConnections GUARDED_BY(mLock);
    std::unique_ptr<uint8_t[]> mScratch GUARDED_BY(mLock);  // reads of the polling thread
    // Logged once and then counted (its own lock), as peers can repeat it at will.
    RepeatedFailureLog mForgedObjects;

    // Death watches whose connection is not made yet.
    PendingWatches mPendingWatches GUARDED_BY(mLock);
};

}  // namespace hardware
}  // namespace android
