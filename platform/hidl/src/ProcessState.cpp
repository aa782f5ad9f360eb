#define LOG_TAG "hwbinder"

#include "ProcessState.h"

#include <android-base/logging.h>
#include <android/hidl/base/1.0/IBase.h>
#include <errno.h>
#include <poll.h>
#include <pthread.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <thread>

#include "Connection.h"

namespace android {
namespace hardware {

using android::base::unique_fd;

namespace {

// A peer gets this long to finish a message it started, or to take a reply, before the server
// gives up on the connection.
constexpr int kPeerIoTimeoutSeconds = 5;
constexpr size_t kMaxIdleConnections = 8;

void setIoTimeouts(int fd) {
    timeval tv{kPeerIoTimeoutSeconds, 0};
    setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof(tv));
    setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof(tv));
}

// Endpoints live in the abstract namespace, which has no file permissions: only processes of
// the same user (or root) may call in.
bool isTrustedPeer(int fd) {
    ucred cred{};
    socklen_t len = sizeof(cred);
    if (getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &len) != 0) return false;
    if (cred.uid == 0 || cred.uid == getuid()) return true;
    LOG(WARNING) << "refusing a connection from pid " << cred.pid << " uid " << cred.uid;
    return false;
}

}  // namespace

// ---- RemoteProcess -----------------------------------------------------------------------------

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
    status_t err = connectEndpoint(mEndpoint, fd);
    if (err == DEAD_OBJECT) markDead();
    return err;
}

void RemoteProcess::returnConnection(unique_fd fd) {
    std::lock_guard<std::mutex> lock(mLock);
    if (!mDead && mIdle.size() < kMaxIdleConnections) mIdle.push_back(std::move(fd));
}

status_t RemoteProcess::sendOneway(uint32_t kind, uint64_t objectId, uint32_t code, uint32_t flags,
                                   const Parcel* data) {
    if (isDead()) return DEAD_OBJECT;
    std::lock_guard<std::mutex> lock(mOnewayLock);
    if (mOneway < 0) {
        status_t err = connectEndpoint(mEndpoint, &mOneway);
        if (err != OK) {
            if (err == DEAD_OBJECT) markDead();
            return err;
        }
    }
    static const std::vector<int> kNoFds;
    status_t err = sendMessage(mOneway, static_cast<MessageKind>(kind), objectId, code, flags,
                               data ? data->data() : nullptr, data ? data->dataSize() : 0,
                               data ? data->outgoingFds() : kNoFds);
    if (err != OK) {
        mOneway.reset();
        if (err == DEAD_OBJECT) markDead();
    }
    return err;
}

status_t RemoteProcess::transact(uint64_t objectId, uint32_t code, const Parcel& data,
                                 Parcel* reply, uint32_t flags) {
    if (flags & IBinder::FLAG_ONEWAY) {
        return sendOneway(static_cast<uint32_t>(MessageKind::kTransaction), objectId, code, flags,
                          &data);
    }
    unique_fd fd;
    status_t err = takeConnection(&fd);
    if (err != OK) return err;
    err = sendMessage(fd, MessageKind::kTransaction, objectId, code, flags, data.data(),
                      data.dataSize(), data.outgoingFds());
    if (err != OK) {
        if (err == DEAD_OBJECT) markDead();
        return err;
    }
    Message message;
    err = receiveMessage(fd, &message, true /* soleMessage */);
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
    sendOneway(static_cast<uint32_t>(MessageKind::kRelease), objectId, count, 0, nullptr);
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
    if (startWatch) {
        unique_fd fd;
        status_t err = connectEndpoint(mEndpoint, &fd);
        if (err != OK) {
            markDead();
            return DEAD_OBJECT;
        }
        ProcessState::self()->watch(sp<RemoteProcess>(this), std::move(fd));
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

ProcessState::ProcessState() : mWakeFd(eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {
    CHECK(mWakeFd >= 0) << "eventfd: " << strerror(errno);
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
    mSources[fd] = Source{SourceType::kListen, std::move(listener), nullptr, nullptr, false};
    wakeLocked();
    return OK;
}

void ProcessState::wakeLocked() {
    // A thread that is not polling rebuilds its poll set from the current state before it
    // polls again; only one inside poll() needs the nudge.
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
        mLocals[it->second].refs++;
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
    object.refs--;
    return OK;
}

sp<BHwBinder> ProcessState::lookupLocal(uint64_t id) {
    std::lock_guard<std::mutex> lock(mLock);
    auto it = mLocals.find(id);
    return it == mLocals.end() ? nullptr : it->second.binder;
}

void ProcessState::releaseLocal(uint64_t id, uint32_t count) {
    sp<BHwBinder> dropped;  // released outside the lock: its destructor may call out
    std::lock_guard<std::mutex> lock(mLock);
    auto it = mLocals.find(id);
    if (it == mLocals.end()) return;
    it->second.refs = count >= it->second.refs ? 0 : it->second.refs - count;
    if (it->second.refs == 0 && !it->second.pinned) {
        dropped = std::move(it->second.binder);
        mLocalIds.erase(dropped.get());
        mLocals.erase(it);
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

void ProcessState::watch(const sp<RemoteProcess>& process, unique_fd fd) {
    std::lock_guard<std::mutex> lock(mLock);
    int key = fd.get();
    mSources[key] = Source{SourceType::kWatch, std::move(fd), process, nullptr, false};
    wakeLocked();
}

void ProcessState::addSource(int fd, std::function<void()> handler) {
    std::lock_guard<std::mutex> lock(mLock);
    mSources[fd] = Source{SourceType::kCustom, unique_fd(), nullptr, std::move(handler), false};
    wakeLocked();
}

void ProcessState::finishSource(int fd, bool close) {
    unique_fd closed;  // closed after the lock is dropped
    std::lock_guard<std::mutex> lock(mLock);
    auto it = mSources.find(fd);
    if (it == mSources.end()) return;
    if (close) {
        closed = std::move(it->second.owned);
        mSources.erase(it);
    } else {
        it->second.busy = false;
    }
    wakeLocked();
}

void ProcessState::threadLoop() {
    for (;;) {
        std::function<void()> work;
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
                std::vector<pollfd> fds;
                fds.push_back({mWakeFd.get(), POLLIN, 0});
                for (const auto& [fd, source] : mSources) {
                    if (!source.busy) {
                        // A watched connection only ever reports its end.
                        short events = source.type == SourceType::kWatch ? 0 : POLLIN;
                        fds.push_back({fd, events, 0});
                    }
                }
                mPolling = true;
                lock.unlock();
                int n = poll(fds.data(), fds.size(), -1);
                lock.lock();
                mPolling = false;
                if (n < 0) {
                    if (errno != EINTR) PLOG(ERROR) << "poll";
                    continue;
                }
                if (fds[0].revents != 0) {
                    uint64_t drained;
                    ssize_t r = read(mWakeFd, &drained, sizeof(drained));
                    (void)r;
                }
                for (size_t i = 1; i < fds.size(); ++i) {
                    if (fds[i].revents == 0) continue;
                    int fd = fds[i].fd;
                    auto it = mSources.find(fd);
                    if (it == mSources.end() || it->second.busy) continue;
                    Source& source = it->second;
                    switch (source.type) {
                        case SourceType::kListen: {
                            unique_fd c(accept4(fd, nullptr, nullptr, SOCK_CLOEXEC));
                            if (c >= 0 && isTrustedPeer(c)) {
                                setIoTimeouts(c);
                                int key = c.get();
                                mSources[key] = Source{SourceType::kConnection, std::move(c),
                                                       nullptr, nullptr, false};
                            }
                            break;
                        }
                        case SourceType::kWatch: {
                            sp<RemoteProcess> remote = std::move(source.remote);
                            mSources.erase(it);
                            mTasks.push_back([remote]() { remote->markDead(); });
                            break;
                        }
                        case SourceType::kConnection:
                            source.busy = true;
                            mTasks.push_back([this, fd]() { handleConnection(fd); });
                            break;
                        case SourceType::kCustom: {
                            source.busy = true;
                            auto handler = source.handler;
                            mTasks.push_back([this, fd, handler]() {
                                handler();
                                finishSource(fd, false);
                            });
                            break;
                        }
                    }
                }
                mCond.notify_all();
            }
        }
        work();
    }
}

void ProcessState::handleConnection(int fd) {
    Message message;
    status_t err = receiveMessage(fd, &message);
    if (err != OK) {
        finishSource(fd, true);
        return;
    }
    const MessageHeader& h = message.header;
    bool keep = true;
    switch (static_cast<MessageKind>(h.kind)) {
        case MessageKind::kTransaction: {
            const bool oneway = (h.flags & IBinder::FLAG_ONEWAY) != 0;
            sp<BHwBinder> object = lookupLocal(h.objectId);
            Parcel data;
            data.setReceivedData(std::move(message.data), std::move(message.fds));
            Parcel reply;
            bool replied = false;
            status_t result = DEAD_OBJECT;
            if (object != nullptr) {
                result = object->transact(h.code, data, &reply, h.flags, [&](Parcel& r) {
                    if (replied || oneway) return;
                    replied = true;
                    if (sendMessage(fd, MessageKind::kReply, h.objectId, OK, 0, r.data(),
                                    r.dataSize(), r.outgoingFds()) != OK) {
                        keep = false;  // the caller went away; nothing more to tell it
                    }
                });
            }
            if (!oneway && !replied) {
                // A stub that returns without sending replies with what it wrote (for example a
                // null-pointer status), or with the transport error alone.
                status_t err =
                        result == OK
                                ? sendMessage(fd, MessageKind::kReply, h.objectId, OK, 0,
                                              reply.data(), reply.dataSize(), reply.outgoingFds())
                                : sendMessage(fd, MessageKind::kReply, h.objectId,
                                              static_cast<uint32_t>(result), 0, nullptr, 0, {});
                if (err != OK) keep = false;
            }
            break;
        }
        case MessageKind::kRelease:
            releaseLocal(h.objectId, h.code);
            break;
        default:
            LOG(WARNING) << "dropping a connection that sent message kind " << h.kind;
            keep = false;
            break;
    }
    finishSource(fd, !keep);
}

}  // namespace hardware
}  // namespace android
