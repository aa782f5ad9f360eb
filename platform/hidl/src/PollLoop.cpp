// ProcessState: the polling and the binder thread pool. One thread at a time polls the event loop
// (EventLoop.h) for every source (the listener, accepted connections, death watches, holders'
// pidfds, custom sources, the loop's own) and hands whole messages and other work to the pool as
// tasks. What the loop does with a connection is in IncomingConnections.cpp, with a death watch in
// DeathWatches.cpp.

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
    if (mPolling) mLoop.wake();
    mCond.notify_all();
}

void ProcessState::addSource(int fd, std::function<void()> handler) {
    std::lock_guard<std::mutex> lock(mLock);
    addSourceLocked(
            fd, LoopSource{SourceType::kCustom, unique_fd(), nullptr, std::move(handler), false});
}

void ProcessState::addSourceLocked(int fd, LoopSource source) {
    mLoop.add(fd, std::move(source));
    wakeLocked();
}

void ProcessState::updateDeadlineLocked(int fd, const LoopSource& source) {
    const bool timed = source.incoming != nullptr &&
                       (source.incoming->reply != nullptr || source.incoming->reader.midMessage());
    if (timed) {
        mTimedConnections.insert(fd);
    } else {
        mTimedConnections.erase(fd);
    }
}

std::map<int, LoopSource>::iterator ProcessState::closeSourceLocked(
        std::map<int, LoopSource>::iterator it, std::vector<LoopSource>* closed) {
    mTimedConnections.erase(it->first);
    if (it->second.incoming != nullptr) {
        IncomingConnection& in = *it->second.incoming;
        mListener.budget().closeConnection(in.peer, &in.held);
    }
    return mLoop.remove(it, closed);
}

void ProcessState::handleReadyLocked(int fd, LoopSource* source, uint32_t events,
                                     std::vector<LoopSource>* closed,
                                     std::vector<EventLoop::Call>* calls) {
    switch (source->type) {
        case SourceType::kListen:
            acceptLocked(fd);
            return;
        case SourceType::kWatch: {
            // Only an end of stream means the process died.
            char byte;
            ssize_t r = recv(fd, &byte, 1, MSG_PEEK | MSG_DONTWAIT);
            if (r < 0 && (errno == EAGAIN || errno == EINTR)) {
                mLoop.arm(fd, *source);
                return;
            }
            sp<RemoteProcess> remote = std::move(source->remote);
            closeSourceLocked(mLoop.sources().find(fd), closed);
            mTasks.push_back([remote]() { remote->markDead(); });
            return;
        }
        case SourceType::kConnection: {
            serviceConnectionLocked(fd, source, closed);
            auto it = mLoop.sources().find(fd);
            if (it == mLoop.sources().end()) return;  // closed
            if (!it->second.busy) mLoop.arm(fd, it->second);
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
                mLoop.arm(fd, *source);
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
    LoopSource source{SourceType::kLoop, std::move(fd), nullptr, nullptr, false};
    source.callback = std::move(callback);
    source.wait = std::move(wait);
    addSourceLocked(key, std::move(source));
    if (mLoop.waitFor(key, mLoop.sources().at(key))) wakeLocked();
    startLoopThreadLocked();
}

void ProcessState::sendMessageDelayed(std::chrono::milliseconds delay,
                                      std::function<void()> message) {
    std::lock_guard<std::mutex> lock(mLock);
    mLoop.sendMessageAt(std::chrono::steady_clock::now() + delay, std::move(message));
    startLoopThreadLocked();
    wakeLocked();  // a thread in epoll_wait computed its timeout without this one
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

void ProcessState::runLoopCallsLocked(std::unique_lock<std::mutex>& lock,
                                      std::vector<EventLoop::Call>* calls) {
    std::vector<LoopWait> waits(calls->size());
    lock.unlock();
    for (size_t i = 0; i < calls->size(); ++i) {
        EventLoop::Call& call = (*calls)[i];
        if (call.message) {
            call.message();
        } else {
            waits[i] = call.callback(call.fd, call.events);
        }
    }
    lock.lock();
    std::vector<LoopSource> closed;
    std::vector<std::function<void()>> removed;
    if (mLoop.applyWaits(*calls, &waits, &closed, &removed)) wakeLocked();
    lock.unlock();
    // What the calls, the waits and the removed sources hold (a dump's text, the captures of its
    // owner's handler) is let go without the lock: dropping a capture may reach the loop again.
    calls->clear();
    waits.clear();
    closed.clear();
    for (const auto& then : removed) then();
    removed.clear();
    lock.lock();
}

void ProcessState::threadLoop() {
    {
        std::lock_guard<std::mutex> lock(mLock);
        mLoop.addThread();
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
                        mLoop.wake();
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
    std::vector<LoopSource> closed;  // closed outside the lock
    std::vector<EventLoop::Call> calls;
    // Only connections part way through a message or a reply have a deadline; the idle ones cost
    // nothing here.
    auto firstDeadline = std::chrono::steady_clock::time_point::max();
    for (int fd : mTimedConnections) {
        const LoopSource& source = mLoop.sources().at(fd);
        if (!source.busy) firstDeadline = std::min(firstDeadline, source.incoming->deadline);
    }
    firstDeadline = std::min({firstDeadline, mPendingWatches.nextRetry(), mListener.pausedUntil(),
                              mLoop.nextTimer()});
    int timeoutMs = -1;
    if (firstDeadline != std::chrono::steady_clock::time_point::max()) {
        auto left = std::chrono::ceil<std::chrono::milliseconds>(firstDeadline -
                                                                 std::chrono::steady_clock::now());
        timeoutMs = static_cast<int>(std::max<int64_t>(0, left.count()));
    }
    mPolling = true;
    mLoopThreadPolling = loopThread;
    const int epollFd = mLoop.epollFd();
    lock.unlock();
    int n = epoll_wait(epollFd, events, kMaxEvents, timeoutMs);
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
        int fd = -1;
        LoopSource* source = mLoop.sourceOf(events[i], &fd);
        if (source == nullptr) continue;  // the wake-up, or a source gone since
        if (source->busy) {
            // A connection of a one-thread loop stays armed while it is served, as nothing else
            // polls then, but for the loop thread: let it rest until finishSource arms it again.
            if (source->armed != 0) mLoop.disarm(fd, *source);
            continue;
        }
        handleReadyLocked(fd, source, events[i].events, &closed, &calls);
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
    if (mLoop.takeDueTimers(now, &calls)) wakeLocked();
    // Peers that started a message or owe us the reading of a reply, and made no progress in
    // time, are dropped.
    std::vector<int> stalled;
    for (int fd : mTimedConnections) {
        const LoopSource& source = mLoop.sources().at(fd);
        if (!source.busy && source.incoming->deadline <= now) stalled.push_back(fd);
    }
    for (int fd : stalled) {
        auto it = mLoop.sources().find(fd);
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
