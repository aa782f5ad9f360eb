/*
 * What the event loop keeps for the process's listening socket and the connections it accepts:
 * the budget of what peers may hold here, the spare descriptor closed to shed a waiting
 * connection when descriptors run out, the pause of a listener that could not even do that, and
 * the logs of connections refused, shed and dropped over the budget (each logged once, then
 * counted).
 *
 * Not locked: ProcessState holds it guarded by its mLock, with the sources it goes with, and every
 * method here runs with that lock held (the logs' own locks are leaves).
 */
#pragma once

#include <android-base/unique_fd.h>
#include <hidl/RepeatedFailureLog.h>
#include <sys/types.h>

#include <chrono>

#include "IncomingBudget.h"

namespace android {
namespace hardware {

class Listener {
  public:
    using Clock = std::chrono::steady_clock;

    // The listener is |fd| (a source of the loop) from now on; peers get their share of the
    // descriptor limit as it is when the process starts serving.
    void start(int fd);
    int fd() const { return mFd; }

    IncomingBudget& budget() { return mBudget; }
    // Whether process |peer| may have one more connection (counted when it may); a refusal is
    // logged.
    bool admit(pid_t peer);
    // Logs a connection from |peer| dropped over the budget, and |why|.
    void reportOverBudget(pid_t peer, const char* why);

    // Out of descriptors (accept4 failed with errno EMFILE or ENFILE, still in errno): closes the
    // spare one to accept a waiting connection and close it, so the listener does not stay
    // ready; false when no spare could be had.
    bool shedWaitingConnection();
    // Even shedding failed: the listener is not armed again until a pause from |now| is over.
    void pause(Clock::time_point now);
    // When the pause ends, or max when the listener is not paused.
    Clock::time_point pausedUntil() const { return mPausedUntil; }
    // Whether a pause is over by |now| (then the listener is to be armed again).
    bool resume(Clock::time_point now);

  private:
    // A listener that cannot accept even with its spare descriptor closed waits this long before
    // it is tried again, rather than being ready again at once.
    static constexpr std::chrono::milliseconds kPause{100};

    int mFd = -1;
    // What peers hold here: connections, and descriptors and bytes of messages not yet served.
    IncomingBudget mBudget;
    // Closed to make room for accepting (and closing) a connection when descriptors run out.
    android::base::unique_fd mSpareFd;
    // When the listener's pause ends; max while it is not paused.
    Clock::time_point mPausedUntil = Clock::time_point::max();
    RepeatedFailureLog mRefusedConnections;
    RepeatedFailureLog mOverBudget;
    RepeatedFailureLog mShedConnections;
};

}  // namespace hardware
}  // namespace android
