#pragma once

#include <android-base/thread_annotations.h>
#include <stdint.h>

#include <chrono>
#include <condition_variable>
#include <functional>
#include <map>
#include <mutex>
#include <string>

#include "nimbo_sim/Timings.h"

namespace nimbo_sim {

// The simulated coprocessor as its driver sees it: power state and transitions, firmware
// version, clock mode, and the faults to inject into the driver's requests.
//
// The driver is strict: it performs only OFF -> ACTIVE (cold boot), SUSPEND -> ACTIVE (resume),
// ACTIVE -> SUSPEND and any -> OFF. Asking to suspend a chip that is off fails with EINVAL. A
// suspend settles only once the chip has had the system-control suspend request since it last
// became active; without it the chip stays on its way and a wait for the state fails with
// ETIMEDOUT at the wait limit. While a change is on its way, asking for the same state again does
// nothing, asking for the state it left calls the change off, and asking for another starts a new
// change from the state it left. Channels go down when the chip starts powering off and when a
// suspend settles.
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
    // The chip fails as a whole: it is off at once (channels and services gone), as after a
    // hardware fault. The simulator raises the error event that goes with it.
    void crash();
    int crashes();
    // The system-control suspend request has come (channel 0, handler 2). Counts only while the
    // chip is active; a suspend settles only after one.
    void noteSuspendRequest();
    bool suspendRequested();
    // New firmware was written: the next cold boot takes the firmware-boot time.
    void noteFirmwareUpdate();
    // Whether channels can be opened now: the chip is active and not on its way elsewhere.
    bool channelsUp();
    // Called (outside the chip's lock) whenever the chip leaves the active state.
    void setLeaveActiveListener(std::function<void()> listener);
    // Called (outside the chip's lock) whenever the chip starts powering off: the firmware and
    // everything running on it are gone.
    void setPowerOffListener(std::function<void()> listener);

    // The clock mode; the chip starts every active period in Functional.
    int clockMode();
    // Switches the clock mode; -EPERM unless active.
    int setClockMode(int mode);

    // Sets every time of |Timings| to |time| (0: an instant chip).
    void setTransitionTime(std::chrono::milliseconds time);
    // The cold-boot time.
    std::chrono::milliseconds transitionTime();
    void setTimings(const Timings& timings);
    Timings timings();
    void setWaitLimit(std::chrono::milliseconds limit);
    std::chrono::milliseconds waitLimit();
    // At most 24 bytes; the last two dot-separated components are three-digit numbers.
    // Returns false (and changes nothing) for any other text.
    bool setFwVersion(const std::string& version);
    std::string fwVersion();
    static bool IsValidFwVersion(const std::string& version);

    // The next |count| requests of this kind fail with -|error|.
    void failRequests(Request request, int error, int count);
    // The next |count| requests of this kind are held for |time| before they are served; other
    // descriptors' requests go on meanwhile. abortWaits ends a hold early.
    void holdRequests(Request request, std::chrono::milliseconds time, int count);
    // Requests being held right now.
    int heldRequests();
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
    struct Hold {
        std::chrono::milliseconds time{0};
        int count = 0;
    };
    using Clock = std::chrono::steady_clock;

    // Completes a transition whose time has come (a suspend only after its request).
    void advanceLocked() REQUIRES(mLock);
    // Whether the transition on its way can complete once its time has come.
    bool canSettleLocked() REQUIRES(mLock);
    std::chrono::milliseconds transitionTimeLocked(State from, State to) REQUIRES(mLock);
    // Holds the calling request when a hold of |request| is pending.
    void holdIfAsked(Request request);
    // Tells the leave-active listener about a settled suspend or a power-off that began (outside
    // the lock); returns only once every such change seen so far has been told.
    void flushEvents();
    // Consumes one injected failure of |request|; returns its negative errno, or 0.
    int takeFailureLocked(Request request) REQUIRES(mLock);
    void leftActive();
    void poweringOff();

    std::mutex mLock;
    std::condition_variable mChanged;
    State mState GUARDED_BY(mLock);
    bool mInTransition GUARDED_BY(mLock);
    bool mStuck GUARDED_BY(mLock);
    State mTarget GUARDED_BY(mLock);
    Clock::time_point mTransitionEnd GUARDED_BY(mLock);
    std::chrono::milliseconds mWaitLimit GUARDED_BY(mLock);
    std::string mFwVersion GUARDED_BY(mLock);
    int mClockMode GUARDED_BY(mLock);
    std::map<Request, Failure> mFailures GUARDED_BY(mLock);
    int mStuckTransitions GUARDED_BY(mLock);
    int mSetStateCount GUARDED_BY(mLock);
    int mWaitStateCount GUARDED_BY(mLock);
    uint64_t mWaitGeneration GUARDED_BY(mLock);  // moves on with every abortWaits
    Timings mTimings GUARDED_BY(mLock);
    bool mSuspendRequested GUARDED_BY(mLock);
    bool mFirmwareUpdated GUARDED_BY(mLock);
    uint64_t mLeftActiveRaised GUARDED_BY(mLock);    // times the chip left the active state
    uint64_t mLeftActiveReported GUARDED_BY(mLock);  // of those, told to the listener
    bool mReportingLeftActive GUARDED_BY(mLock);
    std::condition_variable mLeftActiveDone;
    int mCrashes GUARDED_BY(mLock);
    std::map<Request, Hold> mHolds GUARDED_BY(mLock);
    int mHeldNow GUARDED_BY(mLock);
    std::function<void()> mLeaveActive GUARDED_BY(mLock);
    std::function<void()> mPowerOff GUARDED_BY(mLock);
};

}  // namespace nimbo_sim
