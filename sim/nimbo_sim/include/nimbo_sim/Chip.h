#pragma once

#include <android-base/thread_annotations.h>
#include <stdint.h>

#include <chrono>
#include <condition_variable>
#include <functional>
#include <map>
#include <mutex>
#include <string>

namespace nimbo_sim {

// The simulated coprocessor as its driver sees it: power state and transitions, firmware
// version, clock mode, and the faults to inject into the driver's requests.
class Chip {
  public:
    enum State : int32_t { OFF = 0, ACTIVE = 1, SUSPEND = 2 };
    // Driver requests whose failure can be injected.
    enum class Request { kGetState, kSetState, kWaitState, kFwVersion };

    static constexpr int kFunctional = 4;

    Chip();

    // Driver requests: 0 or a negative errno.
    int getState(int32_t* state);
    int setState(int32_t state);
    // Returns once the chip is in |state|; -ETIMEDOUT after the wait limit, -ENODEV when the
    // driver goes away meanwhile (abortWaits).
    int waitState(int32_t state);
    // Ends every wait in progress with -ENODEV: the driver is going away.
    void abortWaits();
    int getFwVersion(char buffer[24]);

    State state();
    // Moves the chip to |state| at once, as the hardware might on its own.
    void forceState(State state);
    // Called (outside the chip's lock) whenever the chip leaves the active state.
    void setLeaveActiveListener(std::function<void()> listener);
    // Called (outside the chip's lock) whenever the chip starts powering off: the firmware and
    // everything running on it are gone.
    void setPowerOffListener(std::function<void()> listener);

    // The clock mode; the chip starts every active period in Functional.
    int clockMode();
    // Switches the clock mode; -EPERM unless active.
    int setClockMode(int mode);

    void setTransitionTime(std::chrono::milliseconds time);
    std::chrono::milliseconds transitionTime();
    void setWaitLimit(std::chrono::milliseconds limit);
    std::chrono::milliseconds waitLimit();
    // At most 24 bytes; the last two dot-separated components are three-digit numbers.
    // Returns false (and changes nothing) for any other text.
    bool setFwVersion(const std::string& version);
    std::string fwVersion();
    static bool IsValidFwVersion(const std::string& version);

    // The next |count| requests of this kind fail with -|error|.
    void failRequests(Request request, int error, int count);
    // The next |count| transitions never complete.
    void stickTransitions(int count);
    void clearFaults();

    // Request counters, for tests.
    int setStateCount();
    int waitStateCount();

    Chip(const Chip&) = delete;
    Chip& operator=(const Chip&) = delete;

  private:
    struct Failure {
        int error = 0;
        int count = 0;
    };
    using Clock = std::chrono::steady_clock;

    // Completes a transition whose time has come.
    void advanceLocked() REQUIRES(mLock);
    // Consumes one injected failure of |request|; returns its negative errno, or 0.
    int takeFailureLocked(Request request) REQUIRES(mLock);
    // Sets the state; returns whether the chip left the active state.
    bool enterLocked(State state) REQUIRES(mLock);
    void leftActive();
    void poweringOff();

    std::mutex mLock;
    std::condition_variable mChanged;
    State mState GUARDED_BY(mLock);
    bool mInTransition GUARDED_BY(mLock);
    bool mStuck GUARDED_BY(mLock);
    State mTarget GUARDED_BY(mLock);
    Clock::time_point mTransitionEnd GUARDED_BY(mLock);
    std::chrono::milliseconds mTransitionTime GUARDED_BY(mLock);
    std::chrono::milliseconds mWaitLimit GUARDED_BY(mLock);
    std::string mFwVersion GUARDED_BY(mLock);
    int mClockMode GUARDED_BY(mLock);
    std::map<Request, Failure> mFailures GUARDED_BY(mLock);
    int mStuckTransitions GUARDED_BY(mLock);
    int mSetStateCount GUARDED_BY(mLock);
    int mWaitStateCount GUARDED_BY(mLock);
    uint64_t mWaitGeneration GUARDED_BY(mLock);  // moves on with every abortWaits
    std::function<void()> mLeaveActive GUARDED_BY(mLock);
    std::function<void()> mPowerOff GUARDED_BY(mLock);
};

}  // namespace nimbo_sim
