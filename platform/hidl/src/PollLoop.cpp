// ProcessState: the poll loop and the binder thread pool. One thread at a time polls every source
// (the listener, accepted connections, death watches, holders' pidfds, custom sources) and hands
// whole messages and other work to the pool as tasks; replies are written without waiting.

#define LOG_TAG "hwbinder"

#include <android-base/logging.h>
#include <errno.h>
#include <hwbinder/IPCThreadState.h>
#include <poll.h>
#include <pthread.h>
#include <string.h>
#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <thread>

#include "Connection.h"
#include "ProcessState.h"

namespace android {
namespace hardware {

using android::base::unique_fd;
using namespace std::chrono_literals;

namespace {

// A peer gets this long to finish a message it started, or to take a reply, before the server
// gives up on the connection.
constexpr auto kPeerIoTimeout = 5s;
// A process whose endpoint takes no death-watch connection for this long is taken for dead; until
// then the connection is tried again every kWatchRetry.
constexpr auto kWatchConnectTimeout = 5s;
constexpr auto kWatchRetry = 20ms;
// A listener that cannot accept even with its spare descriptor closed waits this long before it
// is tried again, rather than being ready again at once.
constexpr auto kListenerPause = 100ms;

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

void ProcessState::post(std::function<void()> task) {
    std::lock_guard<std::mutex> lock(mLock);
    mTasks.push_back(std::move(task));
    wakeLocked();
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
        in.inFlight = IncomingBudget::Usage{};
        chargeConnectionLocked(&in, &closed);  // less than before: always within the budget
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

void ProcessState::armLocked(int fd, Source& source, int op) {
    epoll_event event{};
    if (source.type == SourceType::kWatch) {
        // A watched connection only ever reports its end (EPOLLHUP comes unasked).
    } else if (source.incoming != nullptr && source.incoming->reply != nullptr) {
        event.events |= EPOLLOUT;
    } else {
        event.events |= EPOLLIN;
    }
    // One event, then nothing until the source is armed again: a source is with one thread at
    // a time, and one that is being served is not watched. A connection of a one-thread loop
    // needs no such guard: nothing polls while it is served.
    if (source.type != SourceType::kConnection || !keepConnectionsArmedLocked()) {
        event.events |= EPOLLONESHOT;
    }
    if (op == EPOLL_CTL_MOD && source.armed == event.events) return;
    event.data.u64 = (static_cast<uint64_t>(source.generation) << 32) | static_cast<uint32_t>(fd);
    if (epoll_ctl(mEpollFd, op, fd, &event) != 0) {
        PLOG(ERROR) << "epoll_ctl " << op << " " << fd;
        source.armed = 0;
        return;
    }
    source.armed = event.events;
}

void ProcessState::armConnectionsOneShotLocked() {
    for (auto& [fd, source] : mSources) {
        if (source.type != SourceType::kConnection || source.armed == 0 ||
            (source.armed & EPOLLONESHOT) != 0) {
            continue;
        }
        if (source.busy) {
            // Served now: nothing to ask for until it is done (an end of stream that comes
            // meanwhile is reported once and skipped as busy; finishSource arms it again).
            epoll_event event{};
            event.events = EPOLLONESHOT;
            event.data.u64 =
                    (static_cast<uint64_t>(source.generation) << 32) | static_cast<uint32_t>(fd);
            source.armed = epoll_ctl(mEpollFd, EPOLL_CTL_MOD, fd, &event) == 0 ? event.events : 0u;
        } else {
            armLocked(fd, source, EPOLL_CTL_MOD);
        }
    }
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
        Incoming& in = *it->second.incoming;
        mBudget.closeConnection(in.peer, &in.held);
    }
    closed->push_back(std::move(it->second));
    return mSources.erase(it);
}

bool ProcessState::admitConnectionLocked(pid_t peer) {
    const IncomingBudget::Admission admission = mBudget.admitConnection(peer);
    if (admission == IncomingBudget::Admission::kAdmitted) return true;
    const RepeatedFailureLog::Verdict verdict = mRefusedConnections.count();
    if (verdict.logInFull && admission == IncomingBudget::Admission::kProcessFull) {
        LOG(WARNING) << "refusing further connections from pid " << peer << ": it holds "
                     << mBudget.limits().connectionsPerProcess << " already";
    } else if (verdict.logInFull) {
        LOG(WARNING) << "refusing a connection from pid " << peer << ": peers hold "
                     << mBudget.limits().descriptors
                     << " descriptors already, all this process gives them";
    }
    if (verdict.summarized > 0) {
        LOG(WARNING) << "connections refused: " << verdict.summarized << " more in the last "
                     << verdict.seconds << " s";
    }
    return false;
}

bool ProcessState::chargeConnectionLocked(Incoming* in, std::vector<Source>* closed) {
    const IncomingBudget::Usage now{in->reader.heldFdCount() + in->inFlight.fds,
                                    in->reader.heldBytes() + in->inFlight.bytes};
    for (;;) {
        const IncomingBudget::Hold hold = mBudget.hold(in->peer, &in->held, now);
        if (hold == IncomingBudget::Hold::kHeld) return true;
        if (hold == IncomingBudget::Hold::kOverAll) {
            const IncomingBudget::Usage extra{
                    now.fds > in->held.fds ? now.fds - in->held.fds : 0,
                    now.bytes > in->held.bytes ? now.bytes - in->held.bytes : 0};
            const pid_t larger = mBudget.largerHolderThan(in->peer, extra);
            if (larger != 0 && dropLargestConnectionLocked(larger, closed)) {
                reportOverBudgetLocked(larger, "it held the most, and another needed room");
                continue;
            }
        }
        reportOverBudgetLocked(in->peer, hold == IncomingBudget::Hold::kOverProcess
                                                 ? "it would hold more than a process may"
                                                 : "it would hold more than all peers may");
        return false;
    }
}

bool ProcessState::dropLargestConnectionLocked(pid_t pid, std::vector<Source>* closed) {
    auto largest = mSources.end();
    double most = 0;
    for (auto it = mSources.begin(); it != mSources.end(); ++it) {
        const Incoming* in = it->second.incoming.get();
        if (in == nullptr || in->peer != pid || it->second.busy) continue;
        const double share = mBudget.shareOf(in->held);
        if (share > most) {
            largest = it;
            most = share;
        }
    }
    if (largest == mSources.end()) return false;
    closeSourceLocked(largest, closed);
    return true;
}

void ProcessState::reportOverBudgetLocked(pid_t peer, const char* why) {
    const RepeatedFailureLog::Verdict verdict = mOverBudget.count();
    if (verdict.logInFull) {
        const IncomingBudget::Limits& limits = mBudget.limits();
        LOG(WARNING) << "dropping a connection from pid " << peer
                     << ": of the descriptors and bytes of messages not yet served, " << why
                     << " (a process " << limits.fdsPerProcess << " and " << limits.bytesPerProcess
                     << ", all " << limits.fds << " and " << limits.bytes << ")";
    }
    if (verdict.summarized > 0) {
        LOG(WARNING) << "connections over the budget for messages not yet served: "
                     << verdict.summarized << " more dropped in the last " << verdict.seconds
                     << " s";
    }
}

void ProcessState::dispatchLocked(int fd, Source* source) {
    source->busy = true;
    auto message = std::make_shared<Message>(source->incoming->reader.takeMessage());
    // Still counted until the call is done with it (see finishSource).
    source->incoming->inFlight = {message->fds.size(), message->data.size()};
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
    if (!chargeConnectionLocked(&in, closed)) {
        closeSourceLocked(mSources.find(fd), closed);
        return;
    }
    if (in.reader.hasMessage()) dispatchLocked(fd, source);
}

void ProcessState::acceptLocked(int fd) {
    // A few at a time, so a flood of connections cannot keep the polling thread.
    for (int i = 0; i < 16; ++i) {
        unique_fd c(accept4(fd, nullptr, nullptr, SOCK_CLOEXEC));
        if (c < 0) {
            if (errno != EMFILE && errno != ENFILE) break;
            if (shedWaitingConnectionLocked(fd)) continue;
            mListenerPaused = true;
            mListenerPausedUntil = std::chrono::steady_clock::now() + kListenerPause;
            return;  // not armed until the pause is over
        }
        pid_t peer = 0;
        if (!isTrustedPeer(c, &peer) || !admitConnectionLocked(peer)) continue;
        int key = c.get();
        Source connection{SourceType::kConnection, std::move(c), nullptr, nullptr, false};
        connection.incoming = std::make_unique<Incoming>();
        connection.incoming->peer = peer;
        addSourceLocked(key, std::move(connection));
    }
    armLocked(fd, mSources.at(fd), EPOLL_CTL_MOD);
}

bool ProcessState::shedWaitingConnectionLocked(int fd) {
    const int error = errno;
    if (mSpareFd < 0) mSpareFd.reset(eventfd(0, EFD_CLOEXEC));
    if (mSpareFd < 0) return false;
    mSpareFd.reset();
    unique_fd waiting(accept4(fd, nullptr, nullptr, SOCK_CLOEXEC));
    const bool shed = waiting >= 0;
    waiting.reset();  // the peer sees its connection end, as for a refusal
    mSpareFd.reset(eventfd(0, EFD_CLOEXEC));
    if (!shed) return false;
    const RepeatedFailureLog::Verdict verdict = mShedConnections.count();
    if (verdict.logInFull) {
        LOG(ERROR) << "closing a connection as it is accepted: " << strerror(error);
    }
    if (verdict.summarized > 0) {
        LOG(ERROR) << "connections closed for want of descriptors: " << verdict.summarized
                   << " more in the last " << verdict.seconds << " s";
    }
    return true;
}

void ProcessState::resumeListenerLocked(std::chrono::steady_clock::time_point now) {
    if (!mListenerPaused || now < mListenerPausedUntil) return;
    mListenerPaused = false;
    auto it = mSources.find(mListenFd);
    if (it != mSources.end()) armLocked(mListenFd, it->second, EPOLL_CTL_MOD);
}

void ProcessState::handleReadyLocked(int fd, Source* source, std::vector<Source>* closed) {
    switch (source->type) {
        case SourceType::kListen:
            acceptLocked(fd);
            return;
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
    {
        std::lock_guard<std::mutex> lock(mLock);
        if (++mLoopThreads == 2) armConnectionsOneShotLocked();
    }
    for (;;) {
        std::function<void()> work;
        std::vector<Source> closed;  // closed outside the lock
        {
            std::unique_lock<std::mutex> lock(mLock);
            android::base::ScopedLockAssertion locked(mLock);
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
                if (mListenerPaused) firstDeadline = std::min(firstDeadline, mListenerPausedUntil);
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
                    if (it == mSources.end() || it->second.generation != key >> 32) continue;
                    if (it->second.armed & EPOLLONESHOT) it->second.armed = 0;  // it fired
                    if (it->second.busy) continue;
                    handleReadyLocked(fd, &it->second, &closed);
                    if (!closed.empty()) {
                        // At once, not after the other events: a dropped connection may hold
                        // descriptors the next one needs room for.
                        lock.unlock();
                        closed.clear();
                        lock.lock();
                    }
                }
                const auto now = std::chrono::steady_clock::now();
                retryWatchesLocked(now);
                resumeListenerLocked(now);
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

void ProcessState::reportForgedObject(pid_t peer) {
    const RepeatedFailureLog::Verdict verdict = mForgedObjects.count();
    if (verdict.logInFull) {
        LOG(WARNING) << "dropping a connection from pid " << peer
                     << ": it passed another process's object as its own";
    }
    if (verdict.summarized > 0) {
        LOG(WARNING) << "connections that passed another process's object as their own: "
                     << verdict.summarized << " more dropped in the last " << verdict.seconds
                     << " s";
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
        status_t err = sendMessageNow(fd, MessageKind::kReply, h.objectId,
                                      static_cast<uint32_t>(status), 0, MessageBody(reply),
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
            data.setReceivedData(std::move(message->data), std::move(message->fds), peer);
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
            if (data.carriedForgedObject()) {
                // Malformed as a bad header is: no answer, and the connection goes.
                reportForgedObject(peer);
                keep = false;
            } else if (!oneway && !replied) {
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
