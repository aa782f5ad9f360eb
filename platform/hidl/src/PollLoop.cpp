// ProcessState: the poll loop and the binder thread pool. One thread at a time polls every source
// (the listener, accepted connections, death watches, holders' pidfds, custom sources) and hands
// whole messages and other work to the pool as tasks. What the loop does with a connection is in
// IncomingConnections.cpp, with a death watch in DeathWatches.cpp.

#define LOG_TAG "hwbinder"

#include <android-base/logging.h>
#include <errno.h>
#include <poll.h>
#include <pthread.h>
#include <string.h>
#include <sys/epoll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <thread>

#include "ProcessState.h"

namespace android {
namespace hardware {

using android::base::unique_fd;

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

void ProcessState::addSource(int fd, std::function<void()> handler) {
    std::lock_guard<std::mutex> lock(mLock);
    addSourceLocked(fd,
                    Source{SourceType::kCustom, unique_fd(), nullptr, std::move(handler), false});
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
    } else if (source.type == SourceType::kLoop) {
        event.events |= source.wait.events;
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
            disarmLocked(fd, source);
        } else {
            armLocked(fd, source, EPOLL_CTL_MOD);
        }
    }
}

void ProcessState::disarmLocked(int fd, Source& source) {
    epoll_event event{};
    event.events = EPOLLONESHOT;
    event.data.u64 = (static_cast<uint64_t>(source.generation) << 32) | static_cast<uint32_t>(fd);
    source.armed = epoll_ctl(mEpollFd, EPOLL_CTL_MOD, fd, &event) == 0 ? event.events : 0u;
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
    if (it->second.type == SourceType::kLoop) mLoopSources--;
    closed->push_back(std::move(it->second));
    return mSources.erase(it);
}

void ProcessState::handleReadyLocked(int fd, Source* source, uint32_t events,
                                     std::vector<Source>* closed, std::vector<LoopCall>* calls) {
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
        case SourceType::kLoop:
            source->busy = true;
            calls->push_back({fd, source->generation, events, source->callback, nullptr});
            return;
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

void ProcessState::addFd(unique_fd fd, LoopWait wait, LoopCallback callback) {
    std::lock_guard<std::mutex> lock(mLock);
    const int key = fd.get();
    Source source{SourceType::kLoop, std::move(fd), nullptr, nullptr, false};
    source.callback = std::move(callback);
    source.wait = std::move(wait);
    mLoopSources++;
    addSourceLocked(key, std::move(source));
    waitLoopSourceLocked(key, mSources.at(key));
    startLoopThreadLocked();
}

void ProcessState::sendMessageDelayed(std::chrono::milliseconds delay,
                                      std::function<void()> message) {
    std::lock_guard<std::mutex> lock(mLock);
    mTimers.emplace(std::chrono::steady_clock::now() + delay, Timer{std::move(message)});
    startLoopThreadLocked();
    wakeLocked();  // a thread in epoll_wait computed its timeout without this one
}

void ProcessState::waitLoopSourceLocked(int fd, Source& source) {
    armLocked(fd, source, EPOLL_CTL_MOD);
    if (source.wait.deadline != std::chrono::steady_clock::time_point::max() &&
        !source.timerPending) {
        source.timerPending = true;
        mTimers.emplace(source.wait.deadline, Timer{nullptr, fd, source.generation});
        wakeLocked();
    }
}

void ProcessState::startLoopThreadLocked() {
    if (!mLoopThreadStarted) {
        mLoopThreadStarted = true;
        std::thread([this]() {
            pthread_setname_np(pthread_self(), "HwBinderLoop");
            loopThreadMain();
        }).detach();
    }
    if (loopThreadShouldPollLocked()) mLoopThreadCond.notify_one();
}

void ProcessState::takeDueTimersLocked(std::chrono::steady_clock::time_point now,
                                       std::vector<LoopCall>* calls) {
    while (!mTimers.empty() && mTimers.begin()->first <= now) {
        Timer timer = std::move(mTimers.begin()->second);
        mTimers.erase(mTimers.begin());
        if (timer.message) {
            calls->push_back({-1, 0, 0, nullptr, std::move(timer.message)});
            continue;
        }
        auto it = mSources.find(timer.fd);
        if (it == mSources.end() || it->second.generation != timer.generation) continue;
        Source& source = it->second;
        source.timerPending = false;
        if (source.busy) continue;  // its callback runs already and sees the deadline itself
        if (source.wait.deadline > now) {
            waitLoopSourceLocked(timer.fd, source);  // a later deadline since
            continue;
        }
        source.busy = true;
        calls->push_back({timer.fd, source.generation, 0, source.callback, nullptr});
    }
}

void ProcessState::runLoopCallsLocked(std::unique_lock<std::mutex>& lock,
                                      std::vector<LoopCall>* calls) {
    std::vector<LoopWait> waits(calls->size());
    lock.unlock();
    for (size_t i = 0; i < calls->size(); ++i) {
        LoopCall& call = (*calls)[i];
        if (call.message) {
            call.message();
        } else {
            waits[i] = call.callback(call.fd, call.events);
        }
    }
    lock.lock();
    std::vector<Source> closed;
    std::vector<std::function<void()>> removed;
    for (size_t i = 0; i < calls->size(); ++i) {
        const LoopCall& call = (*calls)[i];
        if (call.message) continue;
        auto it = mSources.find(call.fd);
        if (it == mSources.end() || it->second.generation != call.generation) continue;
        if (waits[i].events == 0) {
            if (waits[i].onRemoved) removed.push_back(std::move(waits[i].onRemoved));
            closeSourceLocked(it, &closed);
            continue;
        }
        it->second.busy = false;
        it->second.wait = std::move(waits[i]);
        waitLoopSourceLocked(call.fd, it->second);
    }
    calls->clear();
    if (closed.empty()) return;
    lock.unlock();
    closed.clear();
    for (const auto& then : removed) then();
    lock.lock();
}

void ProcessState::threadLoop() {
    {
        std::lock_guard<std::mutex> lock(mLock);
        if (++mLoopThreads == 2) armConnectionsOneShotLocked();
    }
    for (;;) {
        std::function<void()> work;
        {
            std::unique_lock<std::mutex> lock(mLock);
            android::base::ScopedLockAssertion locked(mLock);
            mFreePoolThreads++;
            while (!work) {
                if (!mTasks.empty()) {
                    work = std::move(mTasks.front());
                    mTasks.pop_front();
                    break;
                }
                if (mPolling) {
                    if (mLoopThreadPolling && !mLoopThreadNudged) {
                        // The loop thread polls only while no binder thread is free: take over,
                        // so that incoming calls wake the thread that serves them.
                        mLoopThreadNudged = true;
                        uint64_t one = 1;
                        ssize_t r = write(mWakeFd, &one, sizeof(one));
                        (void)r;
                    }
                    mCond.wait(lock);
                    continue;
                }
                pollOnceLocked(lock, false /* loopThread */);
            }
            mFreePoolThreads--;
            if (loopThreadShouldPollLocked()) mLoopThreadCond.notify_one();
        }
        work();
    }
}

void ProcessState::loopThreadMain() {
    std::unique_lock<std::mutex> lock(mLock);
    android::base::ScopedLockAssertion locked(mLock);
    for (;;) {
        mLoopThreadCond.wait(lock,
                             [this]() REQUIRES(mLock) { return loopThreadShouldPollLocked(); });
        pollOnceLocked(lock, true /* loopThread */);
    }
}

void ProcessState::pollOnceLocked(std::unique_lock<std::mutex>& lock, bool loopThread) {
    constexpr int kMaxEvents = 64;
    epoll_event events[kMaxEvents];
    std::vector<Source> closed;  // closed outside the lock
    std::vector<LoopCall> calls;
    // Only connections part way through a message or a reply have a deadline; the idle ones cost
    // nothing here.
    auto firstDeadline = std::chrono::steady_clock::time_point::max();
    for (int fd : mTimedConnections) {
        const Source& source = mSources.at(fd);
        if (!source.busy) firstDeadline = std::min(firstDeadline, source.incoming->deadline);
    }
    if (!mPendingWatches.empty()) firstDeadline = std::min(firstDeadline, mNextWatchRetry);
    if (mListenerPaused) firstDeadline = std::min(firstDeadline, mListenerPausedUntil);
    if (!mTimers.empty()) firstDeadline = std::min(firstDeadline, mTimers.begin()->first);
    int timeoutMs = -1;
    if (firstDeadline != std::chrono::steady_clock::time_point::max()) {
        auto left = std::chrono::ceil<std::chrono::milliseconds>(firstDeadline -
                                                                 std::chrono::steady_clock::now());
        timeoutMs = static_cast<int>(std::max<int64_t>(0, left.count()));
    }
    mPolling = true;
    mLoopThreadPolling = loopThread;
    lock.unlock();
    int n = epoll_wait(mEpollFd, events, kMaxEvents, timeoutMs);
    lock.lock();
    mPolling = false;
    mLoopThreadPolling = false;
    mLoopThreadNudged = false;
    if (n < 0) {
        if (errno != EINTR) PLOG(ERROR) << "epoll_wait";
        mCond.notify_all();
        return;
    }
    for (int i = 0; i < n; ++i) {
        const uint64_t key = events[i].data.u64;
        if (key == kWakeKey) {
            uint64_t drained;
            ssize_t r = read(mWakeFd, &drained, sizeof(drained));
            (void)r;
            continue;
        }
        // The source may have gone, and its descriptor been reused, since the event was taken:
        // the generation tells.
        const int fd = static_cast<int>(key & 0xffffffffu);
        auto it = mSources.find(fd);
        if (it == mSources.end() || it->second.generation != key >> 32) continue;
        if (it->second.armed & EPOLLONESHOT) it->second.armed = 0;  // it fired
        if (it->second.busy) {
            // A connection of a one-thread loop stays armed while it is served, as nothing else
            // polls then, but for the loop thread: let it rest until finishSource arms it again.
            if (it->second.armed != 0) disarmLocked(fd, it->second);
            continue;
        }
        handleReadyLocked(fd, &it->second, events[i].events, &closed, &calls);
        if (!closed.empty()) {
            // At once, not after the other events: a dropped connection may hold descriptors the
            // next one needs room for.
            lock.unlock();
            closed.clear();
            lock.lock();
        }
    }
    const auto now = std::chrono::steady_clock::now();
    retryWatchesLocked(now);
    resumeListenerLocked(now);
    takeDueTimersLocked(now, &calls);
    // Peers that started a message or owe us the reading of a reply, and made no progress in
    // time, are dropped.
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
    if (!calls.empty()) runLoopCallsLocked(lock, &calls);
}

}  // namespace hardware
}  // namespace android
