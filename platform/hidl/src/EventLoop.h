/*
 * The mechanics of the runtime's one event loop: the epoll set and its wake-up eventfd, the table
 * of sources with their generations and how each is armed (one-shot, or level-triggered for the
 * connections of a one-thread loop), and the timers (delayed messages and the deadlines of the
 * loop's own sources). What the runtime does with each kind of source, which thread polls, and
 * the tasks the pool runs are ProcessState's (PollLoop.cpp).
 *
 * Not locked: the pool's threads take turns polling and the tasks' bookkeeping is under
 * ProcessState::mLock, so ProcessState holds the loop guarded by that lock, and every method here
 * runs with it held. The epoll descriptor is waited on with the lock let go (epollFd()).
 */
#pragma once

#include <android-base/unique_fd.h>
#include <sys/epoll.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <vector>

#include "LoopSource.h"

namespace android {
namespace hardware {

class EventLoop {
  public:
    using Clock = std::chrono::steady_clock;

    // A callback of one of the loop's own sources, or a delayed message, that the polling thread
    // runs once it has let the lock go.
    struct Call {
        int fd = -1;
        uint32_t generation = 0;
        uint32_t events = 0;
        LoopCallback callback;
        std::function<void()> message;
    };

    // Makes the epoll set and the wake-up eventfd; aborts when it cannot.
    EventLoop();

    // What epoll_wait waits on; it never changes, so the lock may be let go while waiting.
    int epollFd() const { return mEpollFd.get(); }
    // Ends a wait in epoll_wait: for new work, and for deadlines it computed before it went in.
    void wake();

    // ---- Sources ----

    std::map<int, LoopSource>& sources() { return mSources; }
    // Adds |source| for |fd| with a new generation, armed for its first event.
    void add(int fd, LoopSource source);
    // Removes a source from the set; it goes to |closed|, its descriptors to be closed without the
    // lock.
    std::map<int, LoopSource>::iterator remove(std::map<int, LoopSource>::iterator it,
                                               std::vector<LoopSource>* closed);
    // The source |event| is for, or nullptr: the wake-up (drained here), or a source gone since,
    // its descriptor perhaps reused (the generation tells). A one-shot arming that fired is noted.
    LoopSource* sourceOf(const epoll_event& event, int* fd);
    // Asks epoll for the next event of |source|; nothing to do when it is armed for it already.
    void arm(int fd, LoopSource& source) { arm(fd, source, EPOLL_CTL_MOD); }
    // Leaves a source armed for nothing until it is armed again.
    void disarm(int fd, LoopSource& source);
    // A binder thread came into the loop; with a second, every connection turns one-shot.
    void addThread();

    // ---- The loop's own sources and timers ----

    // Whether the loop has sources or delayed messages of its own, whose callbacks someone must
    // poll for even while no binder thread is free.
    bool hasOwnWork() const { return mOwnSources > 0 || !mTimers.empty(); }
    // Runs |message| on the polling thread at |when|.
    void sendMessageAt(Clock::time_point when, std::function<void()> message);
    // Arms a kLoop source for what it waits for and puts its deadline among the timers; true when
    // a deadline was added, which a thread in epoll_wait must be woken for.
    [[nodiscard]] bool waitFor(int fd, LoopSource& source);
    // The first timer's time, or max when there is none.
    Clock::time_point nextTimer() const;
    // Moves the delayed messages and the kLoop deadlines due by |now| into |calls|; true when a
    // later deadline was put among the timers instead (see waitFor).
    [[nodiscard]] bool takeDueTimers(Clock::time_point now, std::vector<Call>* calls);
    // Applies what the callbacks of |calls| returned (|waits|, in their order): a source that
    // waits for nothing goes to |closed| and its onRemoved to |removed|, the others wait again.
    // True when a deadline was added (see waitFor).
    [[nodiscard]] bool applyWaits(const std::vector<Call>& calls, std::vector<LoopWait>* waits,
                                  std::vector<LoopSource>* closed,
                                  std::vector<std::function<void()>>* removed);

  private:
    // The epoll key of the wake-up eventfd; a source's key is its generation and descriptor.
    static constexpr uint64_t kWakeKey = ~0ull;

    // A delayed message, or the deadline of a kLoop source (its descriptor and generation).
    struct Timer {
        std::function<void()> message;
        int fd = -1;
        uint32_t generation = 0;
    };

    // op: EPOLL_CTL_ADD or EPOLL_CTL_MOD.
    void arm(int fd, LoopSource& source, int op);
    // Whether connections stay armed while they are served (see mThreads).
    bool keepConnectionsArmed() const { return mThreads == 1; }

    android::base::unique_fd mWakeFd;
    // Every source, each armed for one event at a time (EPOLLONESHOT) while it is not busy;
    // connections, while the loop has one thread, stay armed (see mThreads).
    android::base::unique_fd mEpollFd;
    // The binder threads that run the loop. With one, no other binder thread polls while a
    // connection's message is being served, so connections are armed once, level-triggered, and
    // not again for each message (an epoll_ctl less per incoming message); should the loop thread
    // poll meanwhile, a served connection that fires is disarmed until it is done. A second
    // binder thread turns them one-shot.
    size_t mThreads = 0;
    std::map<int, LoopSource> mSources;
    uint32_t mNextGeneration = 1;
    // The loop's own sources, and the delayed messages with the kLoop sources' deadlines.
    size_t mOwnSources = 0;
    std::multimap<Clock::time_point, Timer> mTimers;
};

}  // namespace hardware
}  // namespace android
