#define LOG_TAG "hwbinder"

#include "EventLoop.h"

#include <android-base/logging.h>
#include <errno.h>
#include <string.h>
#include <sys/eventfd.h>
#include <unistd.h>

namespace android {
namespace hardware {

namespace {

uint64_t keyOf(int fd, const LoopSource& source) {
    return (static_cast<uint64_t>(source.generation) << 32) | static_cast<uint32_t>(fd);
}

}  // namespace

EventLoop::EventLoop()
    : mWakeFd(eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)), mEpollFd(epoll_create1(EPOLL_CLOEXEC)) {
    CHECK(mWakeFd >= 0) << "eventfd: " << strerror(errno);
    CHECK(mEpollFd >= 0) << "epoll_create1: " << strerror(errno);
    epoll_event wake{};
    wake.events = EPOLLIN;
    wake.data.u64 = kWakeKey;
    CHECK(epoll_ctl(mEpollFd, EPOLL_CTL_ADD, mWakeFd, &wake) == 0)
            << "epoll_ctl: " << strerror(errno);
}

void EventLoop::wake() {
    uint64_t one = 1;
    ssize_t r = write(mWakeFd, &one, sizeof(one));
    (void)r;
}

void EventLoop::add(int fd, LoopSource source) {
    source.generation = mNextGeneration++;
    if (source.type == SourceType::kLoop) mOwnSources++;
    auto it = mSources.insert_or_assign(fd, std::move(source)).first;
    arm(fd, it->second, EPOLL_CTL_ADD);
}

std::map<int, LoopSource>::iterator EventLoop::remove(std::map<int, LoopSource>::iterator it,
                                                      std::vector<LoopSource>* closed) {
    epoll_ctl(mEpollFd, EPOLL_CTL_DEL, it->first, nullptr);
    if (it->second.type == SourceType::kLoop) mOwnSources--;
    closed->push_back(std::move(it->second));
    return mSources.erase(it);
}

LoopSource* EventLoop::sourceOf(const epoll_event& event, int* fd) {
    const uint64_t key = event.data.u64;
    if (key == kWakeKey) {
        uint64_t drained;
        ssize_t r = read(mWakeFd, &drained, sizeof(drained));
        (void)r;
        return nullptr;
    }
    *fd = static_cast<int>(key & 0xffffffffu);
    auto it = mSources.find(*fd);
    if (it == mSources.end() || it->second.generation != key >> 32) return nullptr;
    if (it->second.armed & EPOLLONESHOT) it->second.armed = 0;  // it fired
    return &it->second;
}

void EventLoop::arm(int fd, LoopSource& source, int op) {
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
    // goes without: no other binder thread polls while it is served, and the loop thread disarms
    // one that fires meanwhile.
    if (source.type != SourceType::kConnection || !keepConnectionsArmed()) {
        event.events |= EPOLLONESHOT;
    }
    if (op == EPOLL_CTL_MOD && source.armed == event.events) return;
    event.data.u64 = keyOf(fd, source);
    if (epoll_ctl(mEpollFd, op, fd, &event) != 0) {
        PLOG(ERROR) << "epoll_ctl " << op << " " << fd;
        source.armed = 0;
        return;
    }
    source.armed = event.events;
}

void EventLoop::disarm(int fd, LoopSource& source) {
    epoll_event event{};
    event.events = EPOLLONESHOT;
    event.data.u64 = keyOf(fd, source);
    source.armed = epoll_ctl(mEpollFd, EPOLL_CTL_MOD, fd, &event) == 0 ? event.events : 0u;
}

void EventLoop::addThread() {
    if (++mThreads != 2) return;
    for (auto& [fd, source] : mSources) {
        if (source.type != SourceType::kConnection || source.armed == 0 ||
            (source.armed & EPOLLONESHOT) != 0) {
            continue;
        }
        if (source.busy) {
            // Served now: nothing to ask for until it is done (an end of stream that comes
            // meanwhile is reported once and skipped as busy; finishSource arms it again).
            disarm(fd, source);
        } else {
            arm(fd, source);
        }
    }
}

void EventLoop::sendMessageAt(Clock::time_point when, std::function<void()> message) {
    mTimers.emplace(when, Timer{std::move(message)});
}

bool EventLoop::waitFor(int fd, LoopSource& source) {
    arm(fd, source);
    if (source.wait.deadline == Clock::time_point::max() || source.timerPending) return false;
    source.timerPending = true;
    mTimers.emplace(source.wait.deadline, Timer{nullptr, fd, source.generation});
    return true;
}

EventLoop::Clock::time_point EventLoop::nextTimer() const {
    return mTimers.empty() ? Clock::time_point::max() : mTimers.begin()->first;
}

bool EventLoop::takeDueTimers(Clock::time_point now, std::vector<Call>* calls) {
    bool wake = false;
    while (!mTimers.empty() && mTimers.begin()->first <= now) {
        Timer timer = std::move(mTimers.begin()->second);
        mTimers.erase(mTimers.begin());
        if (timer.message) {
            calls->push_back({-1, 0, 0, nullptr, std::move(timer.message)});
            continue;
        }
        auto it = mSources.find(timer.fd);
        if (it == mSources.end() || it->second.generation != timer.generation) continue;
        LoopSource& source = it->second;
        source.timerPending = false;
        if (source.busy) continue;  // its callback runs already and sees the deadline itself
        if (source.wait.deadline > now) {
            wake |= waitFor(timer.fd, source);  // a later deadline since
            continue;
        }
        source.busy = true;
        calls->push_back({timer.fd, source.generation, 0, source.callback, nullptr});
    }
    return wake;
}

bool EventLoop::applyWaits(const std::vector<Call>& calls, std::vector<LoopWait>* waits,
                           std::vector<LoopSource>* closed,
                           std::vector<std::function<void()>>* removed) {
    bool wake = false;
    for (size_t i = 0; i < calls.size(); ++i) {
        const Call& call = calls[i];
        if (call.message) continue;
        auto it = mSources.find(call.fd);
        if (it == mSources.end() || it->second.generation != call.generation) continue;
        LoopWait& wait = (*waits)[i];
        if (wait.events == 0) {
            if (wait.onRemoved) removed->push_back(std::move(wait.onRemoved));
            remove(it, closed);
            continue;
        }
        it->second.busy = false;
        it->second.wait = std::move(wait);
        wake |= waitFor(call.fd, it->second);
    }
    return wake;
}

}  // namespace hardware
}  // namespace android
