#define LOG_TAG "nimbo_sim"

#include "nimbo_sim/Chip.h"

#include <android-base/logging.h>
#include <ctype.h>
#include <errno.h>
#include <string.h>

#include <vector>

namespace nimbo_sim {

using namespace std::chrono_literals;

Chip::Chip()
    : mState(OFF),
      mInTransition(false),
      mStuck(false),
      mTarget(OFF),
      mWaitLimit(5000),
      mFwVersion("NIMBO-SIM.3.1.042.007"),
      mClockMode(kFunctional),
      mStuckTransitions(0),
      mSetStateCount(0),
      mWaitStateCount(0),
      mWaitGeneration(0),
      mSuspendRequested(false),
      mFirmwareUpdated(false),
      mLeftActiveRaised(0),
      mLeftActiveReported(0),
      mReportingLeftActive(false),
      mCrashes(0),
      mHeldNow(0) {}

bool Chip::canSettleLocked() {
    return mInTransition && !mStuck && (mTarget != SUSPEND || mSuspendRequested);
}

void Chip::advanceLocked() {
    if (!canSettleLocked() || Clock::now() < mTransitionEnd) return;
    const State from = mState;
    mInTransition = false;
    mState = mTarget;
    // Each active period starts in Functional and needs its own suspend request.
    if (mState == ACTIVE) mClockMode = kFunctional;
    mSuspendRequested = false;
    // Powering off dropped the channels when it began; a suspend drops them as it settles, and
    // its waiters are woken once that is done (flushEvents), rather than now only to wait for it.
    if (from == ACTIVE && mState == SUSPEND) {
        ++mLeftActiveRaised;
    } else {
        mChanged.notify_all();
    }
}

std::chrono::milliseconds Chip::transitionTimeLocked(State from, State to) {
    if (to == OFF) return mTimings.powerOff;
    if (to == SUSPEND) return mTimings.suspend;
    if (from == SUSPEND) return mTimings.resume;
    if (mFirmwareUpdated) {
        mFirmwareUpdated = false;
        return mTimings.firmwareBoot;
    }
    return mTimings.boot;
}

int Chip::takeFailureLocked(Request request) {
    auto it = mFailures.find(request);
    if (it == mFailures.end() || it->second.count <= 0) return 0;
    int error = it->second.error;
    if (--it->second.count == 0) mFailures.erase(it);
    return -error;
}

void Chip::holdIfAsked(Request request) {
    std::unique_lock<std::mutex> lock(mLock);
    android::base::ScopedLockAssertion locked(mLock);
    auto it = mHolds.find(request);
    if (it == mHolds.end()) return;
    const auto time = it->second.time;
    if (--it->second.count <= 0) mHolds.erase(it);
    const uint64_t generation = mWaitGeneration;
    ++mHeldNow;
    // The lock is free while the request is held: other descriptors are served meanwhile.
    mChanged.wait_for(lock, time, [&]() REQUIRES(mLock) { return mWaitGeneration != generation; });
    --mHeldNow;
}

void Chip::flushEvents() {
    std::unique_lock<std::mutex> lock(mLock);
    android::base::ScopedLockAssertion locked(mLock);
    // One caller reports; any other that comes meanwhile waits for the report to finish, so that
    // nobody acts on the new state while the channels of the old one are still up.
    bool reported = false;
    while (mLeftActiveReported < mLeftActiveRaised) {
        if (mReportingLeftActive) {
            mLeftActiveDone.wait(lock);
            continue;
        }
        mReportingLeftActive = true;
        const uint64_t raised = mLeftActiveRaised;
        std::function<void()> listener = mLeaveActive;
        lock.unlock();
        if (listener) listener();
        lock.lock();
        mReportingLeftActive = false;
        mLeftActiveReported = raised;
        reported = true;
    }
    lock.unlock();
    if (reported) {
        mLeftActiveDone.notify_all();
        mChanged.notify_all();  // the state waiters held back by advanceLocked
    }
}

void Chip::leftActive() {
    std::function<void()> listener;
    {
        std::lock_guard<std::mutex> guard(mLock);
        listener = mLeaveActive;
    }
    if (listener) listener();
}

void Chip::poweringOff() {
    std::function<void()> listener;
    {
        std::lock_guard<std::mutex> guard(mLock);
        listener = mPowerOff;
    }
    if (listener) listener();
}

int Chip::getState(int32_t* state) {
    holdIfAsked(Request::kGetState);
    {
        std::lock_guard<std::mutex> guard(mLock);
        if (int error = takeFailureLocked(Request::kGetState)) return error;
        advanceLocked();
        *state = mState;
    }
    flushEvents();
    return 0;
}

int Chip::setState(int32_t state) {
    holdIfAsked(Request::kSetState);
    bool off = false;
    int result = 0;
    {
        std::lock_guard<std::mutex> guard(mLock);
        ++mSetStateCount;
        if (int error = takeFailureLocked(Request::kSetState)) return error;
        if (state != OFF && state != ACTIVE && state != SUSPEND) return -EINVAL;
        advanceLocked();
        const State want = static_cast<State>(state);
        if (mInTransition ? mTarget == want : mState == want) {
            // Already there, or already on its way there.
        } else if (mState == OFF && want == SUSPEND) {
            LOG(WARNING) << "driver: refused to suspend a chip that is off";
            result = -EINVAL;
        } else if (mInTransition && want == mState) {
            // Back to where it was before the change completed: the change is called off.
            mInTransition = false;
            mStuck = false;
            mChanged.notify_all();
        } else {
            mTarget = want;
            mInTransition = true;
            mStuck = false;
            if (mStuckTransitions > 0) {
                --mStuckTransitions;
                mStuck = true;
            }
            mTransitionEnd = Clock::now() + transitionTimeLocked(mState, want);
            off = want == OFF;
            // The chip's channels go down as the power goes.
            if (off && mState == ACTIVE) ++mLeftActiveRaised;
            advanceLocked();
        }
    }
    flushEvents();
    if (off) poweringOff();
    return result;
}

int Chip::waitState(int32_t state) {
    holdIfAsked(Request::kWaitState);
    int result;
    {
        std::unique_lock<std::mutex> lock(mLock);
        android::base::ScopedLockAssertion locked(mLock);
        ++mWaitStateCount;
        if (int error = takeFailureLocked(Request::kWaitState)) return error;
        if (state != OFF && state != ACTIVE && state != SUSPEND) return -EINVAL;
        const auto deadline = Clock::now() + mWaitLimit;
        const uint64_t generation = mWaitGeneration;
        for (;;) {
            if (mWaitGeneration != generation) {
                result = -ENODEV;
                break;
            }
            advanceLocked();
            if (!mInTransition && mState == state) {
                result = 0;
                break;
            }
            auto until = deadline;
            if (canSettleLocked()) until = std::min(until, mTransitionEnd);
            if (Clock::now() >= deadline) {
                if (mInTransition && mTarget == SUSPEND && !mSuspendRequested) {
                    LOG(WARNING) << "driver: the suspend did not settle: the chip never had its "
                                    "suspend request";
                }
                result = -ETIMEDOUT;
                break;
            }
            mChanged.wait_until(lock, until);
        }
    }
    flushEvents();
    return result;
}

void Chip::abortWaits() {
    std::lock_guard<std::mutex> guard(mLock);
    ++mWaitGeneration;
    mChanged.notify_all();
}

int Chip::getFwVersion(char buffer[24]) {
    holdIfAsked(Request::kFwVersion);
    std::lock_guard<std::mutex> guard(mLock);
    if (int error = takeFailureLocked(Request::kFwVersion)) return error;
    memset(buffer, 0, 24);
    memcpy(buffer, mFwVersion.data(), std::min<size_t>(24, mFwVersion.size()));
    return 0;
}

Chip::State Chip::state() {
    State state;
    {
        std::lock_guard<std::mutex> guard(mLock);
        advanceLocked();
        state = mState;
    }
    flushEvents();
    return state;
}

bool Chip::channelsUp() {
    bool up;
    {
        std::lock_guard<std::mutex> guard(mLock);
        advanceLocked();
        up = mState == ACTIVE && !mInTransition;
    }
    flushEvents();
    return up;
}

void Chip::forceState(State state) {
    bool left;
    bool off;
    {
        std::lock_guard<std::mutex> guard(mLock);
        advanceLocked();
        left = mState == ACTIVE && state != ACTIVE;
        off = state == OFF && (mState != OFF || mInTransition);
        mInTransition = false;
        mStuck = false;
        mState = state;
        mTarget = state;
        mSuspendRequested = false;
        if (state == ACTIVE) mClockMode = kFunctional;
        mChanged.notify_all();
    }
    flushEvents();
    if (left) leftActive();
    if (off) poweringOff();
}

void Chip::crash() {
    {
        std::lock_guard<std::mutex> guard(mLock);
        ++mCrashes;
    }
    LOG(WARNING) << "chip crash: the chip is off, its channels and services are gone";
    forceState(OFF);
}

int Chip::crashes() {
    std::lock_guard<std::mutex> guard(mLock);
    return mCrashes;
}

void Chip::noteSuspendRequest() {
    {
        std::lock_guard<std::mutex> guard(mLock);
        advanceLocked();
        if (mState == ACTIVE) {
            mSuspendRequested = true;
            advanceLocked();
            // A suspend still on its way can now settle in time: its waiters look again. One that
            // settled has them woken once its channels are down.
            if (mInTransition) mChanged.notify_all();
        }
    }
    flushEvents();
}

bool Chip::suspendRequested() {
    std::lock_guard<std::mutex> guard(mLock);
    return mSuspendRequested;
}

void Chip::noteFirmwareUpdate() {
    std::lock_guard<std::mutex> guard(mLock);
    mFirmwareUpdated = true;
}

void Chip::setLeaveActiveListener(std::function<void()> listener) {
    std::lock_guard<std::mutex> guard(mLock);
    mLeaveActive = std::move(listener);
}

void Chip::setPowerOffListener(std::function<void()> listener) {
    std::lock_guard<std::mutex> guard(mLock);
    mPowerOff = std::move(listener);
}

int Chip::clockMode() {
    std::lock_guard<std::mutex> guard(mLock);
    return mClockMode;
}

int Chip::setClockMode(int mode) {
    int result = 0;
    {
        std::lock_guard<std::mutex> guard(mLock);
        advanceLocked();
        if (mState != ACTIVE || mInTransition) {
            result = -EPERM;
        } else {
            mClockMode = mode;
        }
    }
    flushEvents();
    return result;
}

void Chip::setTransitionTime(std::chrono::milliseconds time) {
    setTimings(Timings::All(time));
}

std::chrono::milliseconds Chip::transitionTime() {
    std::lock_guard<std::mutex> guard(mLock);
    return mTimings.boot;
}

void Chip::setTimings(const Timings& timings) {
    std::lock_guard<std::mutex> guard(mLock);
    mTimings = timings;
    for (auto* time : {&mTimings.boot, &mTimings.firmwareBoot, &mTimings.resume, &mTimings.suspend,
                       &mTimings.powerOff, &mTimings.standby}) {
        *time = std::max(*time, 0ms);
    }
}

Timings Chip::timings() {
    std::lock_guard<std::mutex> guard(mLock);
    return mTimings;
}

void Chip::setWaitLimit(std::chrono::milliseconds limit) {
    std::lock_guard<std::mutex> guard(mLock);
    mWaitLimit = std::max(limit, 0ms);
    mChanged.notify_all();
}

std::chrono::milliseconds Chip::waitLimit() {
    std::lock_guard<std::mutex> guard(mLock);
    return mWaitLimit;
}

bool Chip::IsValidFwVersion(const std::string& version) {
    if (version.empty() || version.size() > 24) return false;
    if (version.find('\0') != std::string::npos) return false;
    size_t last = version.rfind('.');
    if (last == std::string::npos || last == 0) return false;
    size_t previous = version.rfind('.', last - 1);
    if (previous == std::string::npos) return false;
    auto threeDigits = [](const std::string& s) {
        return s.size() == 3 && isdigit(s[0]) && isdigit(s[1]) && isdigit(s[2]);
    };
    return threeDigits(version.substr(last + 1)) &&
           threeDigits(version.substr(previous + 1, last - previous - 1));
}

bool Chip::setFwVersion(const std::string& version) {
    if (!IsValidFwVersion(version)) return false;
    std::lock_guard<std::mutex> guard(mLock);
    mFwVersion = version;
    return true;
}

std::string Chip::fwVersion() {
    std::lock_guard<std::mutex> guard(mLock);
    return mFwVersion;
}

void Chip::failRequests(Request request, int error, int count) {
    std::lock_guard<std::mutex> guard(mLock);
    if (count <= 0 || error <= 0) {
        mFailures.erase(request);
    } else {
        mFailures[request] = {error, count};
    }
}

void Chip::holdRequests(Request request, std::chrono::milliseconds time, int count) {
    std::lock_guard<std::mutex> guard(mLock);
    if (count <= 0 || time <= 0ms) {
        mHolds.erase(request);
    } else {
        mHolds[request] = {time, count};
    }
}

int Chip::heldRequests() {
    std::lock_guard<std::mutex> guard(mLock);
    return mHeldNow;
}

void Chip::stickTransitions(int count) {
    std::lock_guard<std::mutex> guard(mLock);
    mStuckTransitions = std::max(count, 0);
}

void Chip::clearFaults() {
    std::lock_guard<std::mutex> guard(mLock);
    mFailures.clear();
    mHolds.clear();
    mStuckTransitions = 0;
}

int Chip::setStateCount() {
    std::lock_guard<std::mutex> guard(mLock);
    return mSetStateCount;
}

int Chip::waitStateCount() {
    std::lock_guard<std::mutex> guard(mLock);
    return mWaitStateCount;
}

}  // namespace nimbo_sim
