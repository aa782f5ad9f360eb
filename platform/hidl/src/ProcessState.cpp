#define LOG_TAG "hwbinder"

#include "ProcessState.h"

#include <android-base/logging.h>
#include <android/hidl/base/1.0/IBase.h>
#include <errno.h>
#include <hwbinder/IPCThreadState.h>
#include <poll.h>
#include <pthread.h>
#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <thread>

#include "AsyncWriter.h"
#include "Connection.h"

namespace android {
namespace hardware {

using android::base::unique_fd;

namespace {

// A peer gets this long to finish a message it started, or to take a reply, before the server
// gives up on the connection.
constexpr std::chrono::seconds kPeerIoTimeout(5);
// A process whose endpoint takes no death-watch connection for this long is taken for dead; until
// then the connection is tried again every kWatchRetry.
constexpr std::chrono::seconds kWatchConnectTimeout(5);
constexpr std::chrono::milliseconds kWatchRetry(20);
constexpr size_t kMaxIdleConnections = 8;
// Connections one process may hold to this one at a time. A well-behaved client holds one per
// call in progress, a few idle ones, a oneway and a death-watch connection.
constexpr size_t kMaxConnectionsPerProcess = 64;
// The epoll key of the wake-up eventfd; a source's key is its generation and descriptor.
constexpr uint64_t kWakeKey = ~0ull;

// Endpoints live in the abstract namespace, which has no file permissions: only processes of
// the same user (or root) may call in.
bool isTrustedPeer(int fd, pid_t* pid) {
    ucred cred{};
    socklen_t len = sizeof(cred);
    if (getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &len) != 0) return false;
    *pid = cred.pid;
    if (cred.uid == 0 || cred.uid == getuid()) return true;
    LOG(WARNING) << "refusing a connection from pid " << cred.pid << " uid " << cred.uid;
    return false;
}

}  // namespace

// ---- RemoteProcess -----------------------------------------------------------------------------

namespace {

pid_t pidOfEndpoint(const std::string& endpoint) {
    // "hwbinder:<pid>:<random>"
    size_t colon = endpoint.find(':');
    return colon == std::string::npos ? 0 : static_cast<pid_t>(atoi(endpoint.c_str() + colon + 1));
}

}  // namespace

RemoteProcess::RemoteProcess(const std::string& endpoint)
    : mEndpoint(endpoint), mPid(pidOfEndpoint(endpoint)) {}

RemoteProcess::~RemoteProcess() = default;

bool RemoteProcess::isDead() const {
    std::lock_guard<std::mutex> lock(mLock);
    return mDead;
}

void RemoteProcess::markDead() {
    std::vector<Link> links;
    {
        std::lock_guard<std::mutex> lock(mLock);
        if (mDead) return;
        mDead = true;
        mIdle.clear();
        links.swap(mLinks);
    }
    LOG(DEBUG) << "process behind " << mEndpoint << " died";
    for (const Link& link : links) {
        ProcessState::self()->post([link]() {
            sp<hidl_death_recipient> recipient = link.recipient.promote();
            if (recipient != nullptr) recipient->serviceDied(link.cookie, link.who);
        });
    }
}

status_t RemoteProcess::takeConnection(unique_fd* fd) {
    {
        std::lock_guard<std::mutex> lock(mLock);
        if (mDead) return DEAD_OBJECT;
        if (!mIdle.empty()) {
            *fd = std::move(mIdle.back());
            mIdle.pop_back();
            return OK;
        }
    }
    // A two-way call waits for its connection as it waits for its reply.
    status_t err = connectEndpoint(mEndpoint, fd, true /* wait */);
    if (err == DEAD_OBJECT) markDead();
    return err;
}

void RemoteProcess::returnConnection(unique_fd fd) {
    std::lock_guard<std::mutex> lock(mLock);
    if (!mDead && mIdle.size() < kMaxIdleConnections) mIdle.push_back(std::move(fd));
}

void RemoteProcess::dropQueueLocked() {
    mQueue.clear();
    mQueuedBytes = 0;
    mOneway.reset();
}

status_t RemoteProcess::sendOneway(MessageKind kind, uint64_t objectId, uint32_t code,
                                   uint32_t flags, const Parcel* data) {
    if (isDead()) return DEAD_OBJECT;
    static const std::vector<int> kNoFds;
    const uint8_t* bytes = data ? data->data() : nullptr;
    const size_t size = data ? data->dataSize() : 0;
    const std::vector<int>& fds = data ? data->outgoingFds() : kNoFds;
    status_t err = OK;
    {
        std::lock_guard<std::mutex> lock(mOnewayLock);
        if (!mQueue.empty()) {
            // Behind queued messages: queue this one too, unless the space is used up.
            if (kind == MessageKind::kTransaction &&
                mQueuedBytes + sizeof(MessageHeader) + size > kAsyncSpace) {
                if (!mReportedFull) {
                    mReportedFull = true;
                    LOG(ERROR) << "oneway calls to pid " << mPid << " (" << mEndpoint
                               << ") fail: its asynchronous space of " << kAsyncSpace
                               << " bytes is full";
                }
                return FAILED_TRANSACTION;
            }
            PendingMessage message;
            err = sendMessageNow(-1, kind, objectId, code, flags, bytes, size, fds, &message);
            if (err != WOULD_BLOCK) return err;
            mQueuedBytes += message.bytes.size();
            mQueue.push_back(std::move(message));
            return OK;
        }
        if (mOneway < 0) {
            err = connectEndpoint(mEndpoint, &mOneway, false /* wait */);
            if (err != OK && err != WOULD_BLOCK) {
                if (err == DEAD_OBJECT) {
                    dropQueueLocked();
                } else {
                    return err;
                }
            }
        }
        if (err != DEAD_OBJECT) {
            PendingMessage rest;
            err = sendMessageNow(mOneway.get(), kind, objectId, code, flags, bytes, size, fds,
                                 &rest);
            if (err == OK) return OK;
            if (err == WOULD_BLOCK) {
                mQueuedBytes += rest.bytes.size();
                mQueue.push_back(std::move(rest));
            } else {
                dropQueueLocked();
            }
        }
    }
    if (err == DEAD_OBJECT) {
        markDead();
        return DEAD_OBJECT;
    }
    if (err != WOULD_BLOCK) return err;
    AsyncWriter::self()->add(sp<RemoteProcess>(this));
    return OK;
}

bool RemoteProcess::flushQueued(int* fd) {
    *fd = -1;
    bool dead = isDead();
    {
        std::lock_guard<std::mutex> lock(mOnewayLock);
        if (dead) {
            dropQueueLocked();
            return true;
        }
        status_t err = OK;
        if (mOneway < 0 && !mQueue.empty()) {
            err = connectEndpoint(mEndpoint, &mOneway, false /* wait */);
            if (err == WOULD_BLOCK) return false;  // tried again shortly
        }
        while (err == OK && !mQueue.empty()) {
            err = sendPending(mOneway.get(), &mQueue.front());
            if (err == OK) {
                mQueuedBytes -= mQueue.front().bytes.size();
                mQueue.pop_front();
            }
        }
        if (err == WOULD_BLOCK) {
            *fd = mOneway.get();
            return false;
        }
        if (err == OK) return true;
        LOG(DEBUG) << "dropping queued messages to " << mEndpoint << ": " << statusToString(err);
        dropQueueLocked();
        dead = err == DEAD_OBJECT;
    }
    if (dead) markDead();
    return true;
}

status_t RemoteProcess::transact(uint64_t objectId, uint32_t code, const Parcel& data,
                                 Parcel* reply, uint32_t flags) {
    // Objects of this process in |data| are held by the peer from now on; a failed send gives
    // them back.
    ProcessState* self = ProcessState::self();
    self->attributeReferences(data.countedObjects(), mPid);
    status_t err;
    if (flags & IBinder::FLAG_ONEWAY) {
        err = sendOneway(MessageKind::kTransaction, objectId, code, flags, &data);
        if (err != OK) self->releaseReferences(data.countedObjects(), mPid);
        return err;
    }
    unique_fd fd;
    err = takeConnection(&fd);
    if (err == OK) {
        err = sendMessage(fd, MessageKind::kTransaction, objectId, code, flags, data.data(),
                          data.dataSize(), data.outgoingFds());
    }
    if (err != OK) {
        self->releaseReferences(data.countedObjects(), mPid);
        if (err == DEAD_OBJECT) markDead();
        return err;
    }
    Message message;
    err = receiveMessage(fd, &message);
    if (err != OK) {
        if (err == DEAD_OBJECT) markDead();
        return err;
    }
    if (message.header.kind != static_cast<uint32_t>(MessageKind::kReply)) return BAD_VALUE;
    auto status = static_cast<status_t>(message.header.code);
    if (status == OK && reply != nullptr) {
        reply->setReceivedData(std::move(message.data), std::move(message.fds));
    }
    returnConnection(std::move(fd));
    return status;
}

void RemoteProcess::release(uint64_t objectId, uint32_t count) {
    sendOneway(MessageKind::kRelease, objectId, count, 0, nullptr);
}

status_t RemoteProcess::linkToDeath(BpHwBinder* owner, const sp<hidl_death_recipient>& recipient,
                                    uint64_t cookie, const wp<hidl::base::V1_0::IBase>& who) {
    bool startWatch = false;
    {
        std::lock_guard<std::mutex> lock(mLock);
        if (mDead) return DEAD_OBJECT;
        mLinks.push_back({owner, recipient, cookie, who});
        startWatch = !mWatching;
        mWatching = true;
    }
    ProcessState::self()->startThreadPool();
    if (startWatch && ProcessState::self()->watch(sp<RemoteProcess>(this)) != OK) {
        markDead();
        return DEAD_OBJECT;
    }
    return OK;
}

status_t RemoteProcess::unlinkToDeath(BpHwBinder* owner,
                                      const wp<hidl_death_recipient>& recipient) {
    std::lock_guard<std::mutex> lock(mLock);
    if (mDead) return DEAD_OBJECT;
    for (auto it = mLinks.begin(); it != mLinks.end(); ++it) {
        if (it->owner == owner && it->recipient == recipient) {
            mLinks.erase(it);
            return OK;
        }
    }
    return NAME_NOT_FOUND;
}

void RemoteProcess::dropLinks(BpHwBinder* owner) {
    std::lock_guard<std::mutex> lock(mLock);
    for (auto it = mLinks.begin(); it != mLinks.end();) {
        it = it->owner == owner ? mLinks.erase(it) : it + 1;
    }
}

// ---- ProcessState ----------------------------------------------------------------------------

ProcessState* ProcessState::self() {
    static ProcessState* instance = new ProcessState();
    return instance;
}

ProcessState::ProcessState()
    : mWakeFd(eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)), mEpollFd(epoll_create1(EPOLL_CLOEXEC)) {
    CHECK(mWakeFd >= 0) << "eventfd: " << strerror(errno);
    CHECK(mEpollFd >= 0) << "epoll_create1: " << strerror(errno);
    epoll_event wake{};
    wake.events = EPOLLIN;
    wake.data.u64 = kWakeKey;
    CHECK(epoll_ctl(mEpollFd, EPOLL_CTL_ADD, mWakeFd, &wake) == 0)
            << "epoll_ctl: " << strerror(errno);
}

void ProcessState::configureThreadPool(size_t maxThreads, bool callerWillJoin) {
    std::lock_guard<std::mutex> lock(mLock);
    if (mPoolStarted) {
        LOG(WARNING) << "configureRpcThreadpool: thread pool already started";
        return;
    }
    mMaxThreads = maxThreads == 0 ? 1 : maxThreads;
    mCallerWillJoin = callerWillJoin;
}

void ProcessState::startThreadPool() {
    size_t threads;
    {
        std::lock_guard<std::mutex> lock(mLock);
        if (mPoolStarted) return;
        mPoolStarted = true;
        ensureListeningLocked();
        threads = mMaxThreads - (mCallerWillJoin ? 1 : 0);
    }
    for (size_t i = 0; i < threads; ++i) {
        std::thread t([this, i]() {
            char name[16];
            snprintf(name, sizeof(name), "HwBinder:%zu", i);
            pthread_setname_np(pthread_self(), name);
            threadLoop();
        });
        t.detach();
    }
}

void ProcessState::joinThreadPool() {
    startThreadPool();
    threadLoop();
    abort();  // threadLoop never returns
}

status_t ProcessState::endpoint(std::string* endpoint) {
    std::lock_guard<std::mutex> lock(mLock);
    status_t err = ensureListeningLocked();
    if (err == OK) *endpoint = mEndpoint;
    return err;
}

std::string ProcessState::currentEndpoint() {
    std::lock_guard<std::mutex> lock(mLock);
    return mEndpoint;
}

status_t ProcessState::ensureListeningLocked() {
    if (!mEndpoint.empty()) return OK;
    unique_fd listener;
    status_t err = listenOnNewEndpoint(&listener, &mEndpoint);
    if (err != OK) {
        LOG(ERROR) << "cannot create the binder endpoint: " << statusToString(err);
        return err;
    }
    int fd = listener.get();
    addSourceLocked(fd, Source{SourceType::kListen, std::move(listener), nullptr, nullptr, false});
    return OK;
}

void ProcessState::wakeLocked() {
    // Sources armed or added take effect in epoll at once; a thread inside epoll_wait needs the
    // nudge for new work and for deadlines, which it computed before it went in.
    if (mPolling) {
        uint64_t one = 1;
        ssize_t r = write(mWakeFd, &one, sizeof(one));
        (void)r;
    }
    mCond.notify_all();
}

status_t ProcessState::flattenBinder(const sp<IBinder>& binder, std::string* endpoint, uint64_t* id,
                                     bool* counted) {
    if (BpHwBinder* proxy = binder->remoteBinder()) {
        *endpoint = proxy->endpoint();
        *id = proxy->objectId();
        *counted = false;
        return OK;
    }
    BHwBinder* local = binder->localBinder();
    if (local == nullptr) return BAD_TYPE;
    {
        std::lock_guard<std::mutex> lock(mLock);
        status_t err = ensureListeningLocked();
        if (err != OK) return err;
        auto it = mLocalIds.find(local);
        if (it == mLocalIds.end()) {
            uint64_t newId = mNextObjectId++;
            it = mLocalIds.emplace(local, newId).first;
            mLocals[newId].binder = sp<BHwBinder>(local);
        }
        *id = it->second;
        mLocals[it->second].unattributed++;
        *endpoint = mEndpoint;
        *counted = true;
    }
    startThreadPool();
    return OK;
}

status_t ProcessState::pinLocal(const sp<BHwBinder>& binder, uint64_t* id) {
    std::string ignored;
    bool counted;
    status_t err = flattenBinder(binder, &ignored, id, &counted);
    if (err != OK) return err;
    std::lock_guard<std::mutex> lock(mLock);
    LocalObject& object = mLocals[*id];
    object.pinned = true;
    object.unattributed--;
    return OK;
}

sp<BHwBinder> ProcessState::lookupLocal(uint64_t id) {
    std::lock_guard<std::mutex> lock(mLock);
    auto it = mLocals.find(id);
    return it == mLocals.end() ? nullptr : it->second.binder;
}

uint64_t ProcessState::LocalObject::refs() const {
    uint64_t total = unattributed;
    for (const auto& [pid, count] : holders) total += count;
    return total;
}

void ProcessState::dropIfUnusedLocked(std::map<uint64_t, LocalObject>::iterator it,
                                      std::vector<sp<BHwBinder>>* dropped) {
    if (it->second.pinned || it->second.refs() > 0) return;
    dropped->push_back(std::move(it->second.binder));
    mLocalIds.erase(dropped->back().get());
    mLocals.erase(it);
}

void ProcessState::releaseLocal(uint64_t id, uint64_t count, pid_t holder) {
    std::vector<sp<BHwBinder>> dropped;  // released outside the lock: a destructor may call out
    std::lock_guard<std::mutex> lock(mLock);
    auto it = mLocals.find(id);
    if (it == mLocals.end()) return;
    LocalObject& object = it->second;
    auto h = object.holders.find(holder);
    if (h != object.holders.end()) {
        uint64_t n = std::min(count, h->second);
        h->second -= n;
        count -= n;
        if (h->second == 0) object.holders.erase(h);
    }
    object.unattributed -= std::min(count, object.unattributed);
    dropIfUnusedLocked(it, &dropped);
}

void ProcessState::attributeReferences(const std::vector<uint64_t>& ids, pid_t pid) {
    if (ids.empty() || pid <= 0) return;
    std::lock_guard<std::mutex> lock(mLock);
    for (uint64_t id : ids) {
        auto it = mLocals.find(id);
        if (it == mLocals.end() || it->second.unattributed == 0) continue;
        it->second.unattributed--;
        it->second.holders[pid]++;
    }
    watchHolderLocked(pid);
}

void ProcessState::releaseReferences(const std::vector<uint64_t>& ids, pid_t pid) {
    for (uint64_t id : ids) releaseLocal(id, 1, pid);
}

void ProcessState::watchHolderLocked(pid_t pid) {
    if (mHolderWatches.count(pid) != 0) return;
    unique_fd fd(static_cast<int>(syscall(SYS_pidfd_open, pid, 0)));
    if (fd < 0) {
        // Already gone: its references go back on a binder thread.
        if (errno == ESRCH) mTasks.push_back([this, pid]() { holderDied(pid); });
        wakeLocked();
        return;
    }
    int key = fd.get();
    mHolderWatches[pid] = key;
    Source source{SourceType::kHolder, std::move(fd), nullptr, nullptr, false};
    source.pid = pid;
    addSourceLocked(key, std::move(source));
}

void ProcessState::holderDied(pid_t pid) {
    std::vector<sp<BHwBinder>> dropped;
    std::vector<Source> closed;
    std::lock_guard<std::mutex> lock(mLock);
    for (auto it = mLocals.begin(); it != mLocals.end();) {
        auto next = std::next(it);
        if (it->second.holders.erase(pid) != 0) dropIfUnusedLocked(it, &dropped);
        it = next;
    }
    auto w = mHolderWatches.find(pid);
    if (w != mHolderWatches.end()) {
        auto source = mSources.find(w->second);
        if (source != mSources.end()) closeSourceLocked(source, &closed);
        mHolderWatches.erase(w);
    }
    if (!dropped.empty()) {
        LOG(DEBUG) << "pid " << pid << " died holding " << dropped.size() << " objects";
    }
}

size_t ProcessState::exportedObjectCount() {
    std::lock_guard<std::mutex> lock(mLock);
    return mLocals.size();
}

status_t ProcessState::unflattenBinder(const std::string& endpoint, uint64_t id, bool counted,
                                       sp<IBinder>* binder) {
    if (!isValidEndpoint(endpoint)) return BAD_VALUE;
    sp<BpHwBinder> proxy;
    {
        std::lock_guard<std::mutex> lock(mLock);
        if (endpoint == mEndpoint) {
            // One of ours came back: it is called in-process.
            auto it = mLocals.find(id);
            if (it == mLocals.end()) return BAD_VALUE;
            *binder = it->second.binder;
            return OK;
        }
        auto key = std::make_pair(endpoint, id);
        auto it = mProxies.find(key);
        if (it != mProxies.end()) proxy = it->second.promote();
        if (proxy == nullptr) {
            sp<RemoteProcess> process;
            auto rit = mRemotes.find(endpoint);
            if (rit != mRemotes.end()) process = rit->second.promote();
            if (process == nullptr) {
                process = new RemoteProcess(endpoint);
                mRemotes[endpoint] = process;
            }
            proxy = new BpHwBinder(process, id);
            mProxies[key] = proxy;
        }
    }
    if (counted) proxy->addReceivedReference();
    *binder = proxy;
    return OK;
}

void ProcessState::forgetProxy(BpHwBinder* proxy) {
    std::lock_guard<std::mutex> lock(mLock);
    auto it = mProxies.find(std::make_pair(proxy->endpoint(), proxy->objectId()));
    if (it != mProxies.end() && it->second.unsafe_get() == proxy) mProxies.erase(it);
    for (auto rit = mRemotes.begin(); rit != mRemotes.end();) {
        rit = rit->second.promote() == nullptr ? mRemotes.erase(rit) : std::next(rit);
    }
}

void ProcessState::post(std::function<void()> task) {
    std::lock_guard<std::mutex> lock(mLock);
    mTasks.push_back(std::move(task));
    wakeLocked();
}

status_t ProcessState::watch(const sp<RemoteProcess>& process) {
    unique_fd fd;
    status_t err = connectEndpoint(process->endpoint(), &fd, false /* wait */);
    if (err != OK && err != WOULD_BLOCK) return err;
    std::lock_guard<std::mutex> lock(mLock);
    if (err == OK) {
        addWatchLocked(process, std::move(fd));
    } else {
        // Its listener takes nothing now: tried again from the poll loop, never waited for.
        mPendingWatches.push_back(
                {process, std::chrono::steady_clock::now() + kWatchConnectTimeout});
    }
    wakeLocked();
    return OK;
}

void ProcessState::addWatchLocked(const sp<RemoteProcess>& process, unique_fd fd) {
    int key = fd.get();
    addSourceLocked(key, Source{SourceType::kWatch, std::move(fd), process, nullptr, false});
}

void ProcessState::retryWatchesLocked(std::chrono::steady_clock::time_point now) {
    if (mPendingWatches.empty() || now < mNextWatchRetry) return;
    mNextWatchRetry = now + kWatchRetry;
    for (auto it = mPendingWatches.begin(); it != mPendingWatches.end();) {
        unique_fd fd;
        status_t err = connectEndpoint(it->process->endpoint(), &fd, false /* wait */);
        if (err == WOULD_BLOCK && now < it->deadline) {
            ++it;
            continue;
        }
        if (err == OK) {
            addWatchLocked(it->process, std::move(fd));
        } else {
            if (err == WOULD_BLOCK) {
                LOG(WARNING) << "pid " << it->process->pid() << " took no connection for "
                             << kWatchConnectTimeout.count()
                             << " s; its death watch takes it for dead";
            }
            sp<RemoteProcess> remote = it->process;
            mTasks.push_back([remote]() { remote->markDead(); });
        }
        it = mPendingWatches.erase(it);
    }
}

void ProcessState::addSource(int fd, std::function<void()> handler) {
    std::lock_guard<std::mutex> lock(mLock);
    addSourceLocked(fd,
                    Source{SourceType::kCustom, unique_fd(), nullptr, std::move(handler), false});
}

void ProcessState::finishSource(int fd, bool close, std::unique_ptr<PendingMessage> reply) {
    std::vector<Source> closed;  // their descriptors are closed after the lock is dropped
    std::lock_guard<std::mutex> lock(mLock);
    auto it = mSources.find(fd);
    if (it == mSources.end()) return;
    Source& source = it->second;
    source.busy = false;
    if (!close && source.incoming != nullptr) {
        Incoming& in = *source.incoming;
        if (reply != nullptr) {
            in.reply = std::move(reply);
            in.deadline = std::chrono::steady_clock::now() + kPeerIoTimeout;
        } else if (in.reader.hasMessage()) {
            dispatchLocked(fd, &source);
        } else if (in.ended) {
            close = true;
        }
    }
    if (close) {
        closeSourceLocked(it, &closed);
    } else {
        if (!source.busy) armLocked(fd, source, EPOLL_CTL_MOD);
        updateDeadlineLocked(fd, source);
    }
    wakeLocked();
}

void ProcessState::addSourceLocked(int fd, Source source) {
    source.generation = mNextGeneration++;
    auto it = mSources.insert_or_assign(fd, std::move(source)).first;
    armLocked(fd, it->second, EPOLL_CTL_ADD);
    wakeLocked();
}

void ProcessState::armLocked(int fd, const Source& source, int op) {
    epoll_event event{};
    // One event, then nothing until the source is armed again: a source is with one thread at
    // a time, and one that is being served is not watched.
    event.events = EPOLLONESHOT;
    if (source.type == SourceType::kWatch) {
        // A watched connection only ever reports its end (EPOLLHUP comes unasked).
    } else if (source.incoming != nullptr && source.incoming->reply != nullptr) {
        event.events |= EPOLLOUT;
    } else {
        event.events |= EPOLLIN;
    }
    event.data.u64 = (static_cast<uint64_t>(source.generation) << 32) | static_cast<uint32_t>(fd);
    if (epoll_ctl(mEpollFd, op, fd, &event) != 0) PLOG(ERROR) << "epoll_ctl " << op << " " << fd;
}

void ProcessState::updateDeadlineLocked(int fd, const Source& source) {
    const bool timed = source.incoming != nullptr &&
                       (source.incoming->reply != nullptr || source.incoming->reader.midMessage());
    if (timed) {
        mTimedConnections.insert(fd);
    } else {
        mTimedConnections.erase(fd);
    }
}

std::map<int, ProcessState::Source>::iterator ProcessState::closeSourceLocked(
        std::map<int, Source>::iterator it, std::vector<Source>* closed) {
    epoll_ctl(mEpollFd, EPOLL_CTL_DEL, it->first, nullptr);
    mTimedConnections.erase(it->first);
    if (it->second.incoming != nullptr) {
        auto peer = mPeerConnections.find(it->second.incoming->peer);
        if (peer != mPeerConnections.end() && --peer->second.count == 0) {
            mPeerConnections.erase(peer);
        }
    }
    closed->push_back(std::move(it->second));
    return mSources.erase(it);
}

bool ProcessState::admitConnectionLocked(pid_t peer) {
    PeerConnections& connections = mPeerConnections[peer];
    if (connections.count < kMaxConnectionsPerProcess) {
        connections.count++;
        return true;
    }
    if (!connections.refused) {
        connections.refused = true;
        LOG(WARNING) << "refusing further connections from pid " << peer << ": it holds "
                     << connections.count << " already";
    }
    return false;
}

void ProcessState::dispatchLocked(int fd, Source* source) {
    source->busy = true;
    auto message = std::make_shared<Message>(source->incoming->reader.takeMessage());
    pid_t peer = source->incoming->peer;
    mTasks.push_back([this, fd, peer, message]() { handleMessage(fd, peer, message.get()); });
}

void ProcessState::serviceConnectionLocked(int fd, Source* source, std::vector<Source>* closed) {
    Incoming& in = *source->incoming;
    const auto now = std::chrono::steady_clock::now();
    if (in.reply != nullptr) {
        size_t before = in.reply->remaining();
        status_t err = sendPending(fd, in.reply.get());
        if (err == OK) {
            in.reply.reset();
            if (in.reader.hasMessage()) dispatchLocked(fd, source);
            return;
        }
        if (err == WOULD_BLOCK) {
            if (in.reply->remaining() < before) in.deadline = now + kPeerIoTimeout;
            return;
        }
        closeSourceLocked(mSources.find(fd), closed);
        return;
    }
    if (mScratch == nullptr) mScratch.reset(new uint8_t[MessageReader::kScratchSize]);
    status_t err = OK;
    // Bounded, so one busy peer cannot keep the polling thread to itself.
    for (int i = 0; i < 64 && err == OK && !in.reader.hasMessage(); ++i) {
        err = in.reader.readOnce(fd, false /* wait */, mScratch.get());
        if (err == OK) in.deadline = now + kPeerIoTimeout;
    }
    if (err == DEAD_OBJECT && in.reader.hasMessage()) {
        in.ended = true;  // serve what came whole, then close
        err = OK;
    }
    if (err != OK && err != WOULD_BLOCK) {
        if (err != DEAD_OBJECT) {
            LOG(WARNING) << "dropping a connection from pid " << in.peer << ": "
                         << statusToString(err);
        }
        closeSourceLocked(mSources.find(fd), closed);
        return;
    }
    if (in.reader.hasMessage()) dispatchLocked(fd, source);
}

void ProcessState::handleReadyLocked(int fd, Source* source, std::vector<Source>* closed) {
    switch (source->type) {
        case SourceType::kListen: {
            // A few at a time, so a flood of connections cannot keep the polling thread.
            for (int i = 0; i < 16; ++i) {
                unique_fd c(accept4(fd, nullptr, nullptr, SOCK_CLOEXEC));
                if (c < 0) break;
                pid_t peer = 0;
                if (!isTrustedPeer(c, &peer) || !admitConnectionLocked(peer)) continue;
                int key = c.get();
                Source connection{SourceType::kConnection, std::move(c), nullptr, nullptr, false};
                connection.incoming = std::make_unique<Incoming>();
                connection.incoming->peer = peer;
                addSourceLocked(key, std::move(connection));
            }
            armLocked(fd, *source, EPOLL_CTL_MOD);
            return;
        }
        case SourceType::kWatch: {
            // Only an end of stream means the process died.
            char byte;
            ssize_t r = recv(fd, &byte, 1, MSG_PEEK | MSG_DONTWAIT);
            if (r < 0 && (errno == EAGAIN || errno == EINTR)) {
                armLocked(fd, *source, EPOLL_CTL_MOD);
                return;
            }
            sp<RemoteProcess> remote = std::move(source->remote);
            closeSourceLocked(mSources.find(fd), closed);
            mTasks.push_back([remote]() { remote->markDead(); });
            return;
        }
        case SourceType::kConnection: {
            serviceConnectionLocked(fd, source, closed);
            auto it = mSources.find(fd);
            if (it == mSources.end()) return;  // closed
            if (!it->second.busy) armLocked(fd, it->second, EPOLL_CTL_MOD);
            updateDeadlineLocked(fd, it->second);
            return;
        }
        case SourceType::kCustom: {
            source->busy = true;
            auto handler = source->handler;
            mTasks.push_back([this, fd, handler]() {
                handler();
                finishSource(fd, false);
            });
            return;
        }
        case SourceType::kHolder: {
            // Ask the pidfd itself whether the process has exited.
            pid_t pid = source->pid;
            pollfd again{fd, POLLIN, 0};
            if (poll(&again, 1, 0) != 1 || (again.revents & POLLIN) == 0) {
                armLocked(fd, *source, EPOLL_CTL_MOD);
                return;
            }
            source->busy = true;
            mTasks.push_back([this, pid]() { holderDied(pid); });
            return;
        }
    }
}

void ProcessState::threadLoop() {
    constexpr int kMaxEvents = 64;
    epoll_event events[kMaxEvents];
    for (;;) {
        std::function<void()> work;
        std::vector<Source> closed;  // closed outside the lock
        {
            std::unique_lock<std::mutex> lock(mLock);
            while (!work) {
                if (!mTasks.empty()) {
                    work = std::move(mTasks.front());
                    mTasks.pop_front();
                    break;
                }
                if (mPolling) {
                    mCond.wait(lock);
                    continue;
                }
                // Only connections part way through a message or a reply have a deadline; the
                // idle ones cost nothing here.
                auto firstDeadline = std::chrono::steady_clock::time_point::max();
                for (int fd : mTimedConnections) {
                    const Source& source = mSources.at(fd);
                    if (!source.busy)
                        firstDeadline = std::min(firstDeadline, source.incoming->deadline);
                }
                if (!mPendingWatches.empty()) {
                    firstDeadline = std::min(firstDeadline, mNextWatchRetry);
                }
                int timeoutMs = -1;
                if (firstDeadline != std::chrono::steady_clock::time_point::max()) {
                    auto left = std::chrono::ceil<std::chrono::milliseconds>(
                            firstDeadline - std::chrono::steady_clock::now());
                    timeoutMs = static_cast<int>(std::max<int64_t>(0, left.count()));
                }
                mPolling = true;
                lock.unlock();
                int n = epoll_wait(mEpollFd, events, kMaxEvents, timeoutMs);
                lock.lock();
                mPolling = false;
                if (n < 0) {
                    if (errno != EINTR) PLOG(ERROR) << "epoll_wait";
                    continue;
                }
                for (int i = 0; i < n; ++i) {
                    const uint64_t key = events[i].data.u64;
                    if (key == kWakeKey) {
                        uint64_t drained;
                        ssize_t r = read(mWakeFd, &drained, sizeof(drained));
                        (void)r;
                        continue;
                    }
                    // The source may have gone, and its descriptor been reused, since the event
                    // was taken: the generation tells.
                    const int fd = static_cast<int>(key & 0xffffffffu);
                    auto it = mSources.find(fd);
                    if (it == mSources.end() || it->second.generation != key >> 32 ||
                        it->second.busy) {
                        continue;
                    }
                    handleReadyLocked(fd, &it->second, &closed);
                }
                const auto now = std::chrono::steady_clock::now();
                retryWatchesLocked(now);
                // Peers that started a message or owe us the reading of a reply, and made no
                // progress in time, are dropped.
                std::vector<int> stalled;
                for (int fd : mTimedConnections) {
                    const Source& source = mSources.at(fd);
                    if (!source.busy && source.incoming->deadline <= now) stalled.push_back(fd);
                }
                for (int fd : stalled) {
                    auto it = mSources.find(fd);
                    LOG(WARNING) << "dropping a connection from pid " << it->second.incoming->peer
                                 << " that stalled part way through a message";
                    closeSourceLocked(it, &closed);
                }
                mCond.notify_all();
                if (!closed.empty()) {
                    lock.unlock();
                    closed.clear();
                    lock.lock();
                }
            }
        }
        work();
    }
}

void ProcessState::handleMessage(int fd, pid_t peer, Message* message) {
    const MessageHeader& h = message->header;
    bool keep = true;
    std::unique_ptr<PendingMessage> pendingReply;
    // Replies never wait for the peer: what the socket does not take is written by the polling
    // thread as the peer reads.
    auto sendReply = [&](status_t status, const Parcel* reply) {
        static const std::vector<int> kNoFds;
        if (reply != nullptr) attributeReferences(reply->countedObjects(), peer);
        auto pending = std::make_unique<PendingMessage>();
        status_t err =
                sendMessageNow(fd, MessageKind::kReply, h.objectId, static_cast<uint32_t>(status),
                               0, reply ? reply->data() : nullptr, reply ? reply->dataSize() : 0,
                               reply ? reply->outgoingFds() : kNoFds, pending.get());
        if (err == WOULD_BLOCK) {
            pendingReply = std::move(pending);
        } else if (err != OK) {
            keep = false;  // the caller went away; nothing more to tell it
            if (reply != nullptr) releaseReferences(reply->countedObjects(), peer);
        }
    };
    switch (static_cast<MessageKind>(h.kind)) {
        case MessageKind::kTransaction: {
            const bool oneway = (h.flags & IBinder::FLAG_ONEWAY) != 0;
            sp<BHwBinder> object = lookupLocal(h.objectId);
            Parcel data;
            data.setReceivedData(std::move(message->data), std::move(message->fds));
            Parcel reply;
            bool replied = false;
            status_t result = DEAD_OBJECT;
            if (object != nullptr) {
                // The stub may ask who called (IPCThreadState::getCallingPid()).
                IPCThreadState* thread = IPCThreadState::self();
                const pid_t outerCaller = thread->mCallingPid;
                thread->mCallingPid = peer;
                result = object->transact(h.code, data, &reply, h.flags, [&](Parcel& r) {
                    if (replied || oneway) return;
                    replied = true;
                    sendReply(OK, &r);
                });
                thread->mCallingPid = outerCaller;
            }
            if (!oneway && !replied) {
                // A stub that returns without sending replies with what it wrote (for example a
                // null-pointer status), or with the transport error alone.
                if (result == OK) {
                    sendReply(OK, &reply);
                } else {
                    sendReply(result, nullptr);
                }
            }
            break;
        }
        case MessageKind::kRelease:
            releaseLocal(h.objectId, h.code, peer);
            break;
        default:
            LOG(WARNING) << "dropping a connection that sent message kind " << h.kind;
            keep = false;
            break;
    }
    finishSource(fd, !keep, std::move(pendingReply));
}

}  // namespace hardware
}  // namespace android
