#include "nimbo_sim/Chip.h"

#include <ctype.h>
#include <errno.h>
#include <string.h>

#include <vector>

namespace nimbo_sim {

Chip::Chip()
    : mState(OFF),
      mInTransition(false),
      mStuck(false),
      mTarget(OFF),
      mTransitionTime(20),
      mWaitLimit(5000),
      mFwVersion("NIMBO-SIM.3.1.042.007"),
      mClockMode(kFunctional),
      mStuckTransitions(0),
      mSetStateCount(0),
      mWaitStateCount(0),
      mWaitGeneration(0) {}

void Chip::advanceLocked() {
    if (mInTransition && !mStuck && Clock::now() >= mTransitionEnd) {
        mInTransition = false;
        mState = mTarget;
        if (mState == ACTIVE) mClockMode = kFunctional;
        mChanged.notify_all();
    }
}

int Chip::takeFailureLocked(Request request) {
    auto it = mFailures.find(request);
    if (it == mFailures.end() || it->second.count <= 0) return 0;
    int error = it->second.error;
    if (--it->second.count == 0) mFailures.erase(it);
    return -error;
}

bool Chip::enterLocked(State state) {
    bool wasActive = mState == ACTIVE || (mInTransition && mTarget == ACTIVE);
    mTarget = state;
    mInTransition = true;
    mStuck = false;
    if (mStuckTransitions > 0) {
        --mStuckTransitions;
        mStuck = true;
    }
    mTransitionEnd = Clock::now() + mTransitionTime;
    advanceLocked();
    return wasActive && state != ACTIVE;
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
    std::lock_guard<std::mutex> guard(mLock);
    if (int error = takeFailureLocked(Request::kGetState)) return error;
    advanceLocked();
    *state = mState;
    return 0;
}

int Chip::setState(int32_t state) {
    bool left;
    bool off;
    {
        std::lock_guard<std::mutex> guard(mLock);
        ++mSetStateCount;
        if (int error = takeFailureLocked(Request::kSetState)) return error;
        if (state != OFF && state != ACTIVE && state != SUSPEND) return -EINVAL;
        advanceLocked();
        if (!mInTransition && mState == state) return 0;
        off = state == OFF && !(mInTransition && mTarget == OFF);
        left = enterLocked(static_cast<State>(state));
    }
    // The chip's channels go down with it.
    if (left) leftActive();
    if (off) poweringOff();
    return 0;
}

int Chip::waitState(int32_t state) {
    std::unique_lock<std::mutex> lock(mLock);
    ++mWaitStateCount;
    if (int error = takeFailureLocked(Request::kWaitState)) return error;
    if (state != OFF && state != ACTIVE && state != SUSPEND) return -EINVAL;
    const auto deadline = Clock::now() + mWaitLimit;
    const uint64_t generation = mWaitGeneration;
    for (;;) {
        if (mWaitGeneration != generation) return -ENODEV;
        advanceLocked();
        if (!mInTransition && mState == state) return 0;
        auto until = deadline;
        if (mInTransition && !mStuck) until = std::min(until, mTransitionEnd);
        if (Clock::now() >= deadline) return -ETIMEDOUT;
        mChanged.wait_until(lock, until);
    }
}

void Chip::abortWaits() {
    std::lock_guard<std::mutex> guard(mLock);
    ++mWaitGeneration;
    mChanged.notify_all();
}

int Chip::getFwVersion(char buffer[24]) {
    std::lock_guard<std::mutex> guard(mLock);
    if (int error = takeFailureLocked(Request::kFwVersion)) return error;
    memset(buffer, 0, 24);
    memcpy(buffer, mFwVersion.data(), std::min<size_t>(24, mFwVersion.size()));
    return 0;
}

Chip::State Chip::state() {
    std::lock_guard<std::mutex> guard(mLock);
    advanceLocked();
    return mState;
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
        if (state == ACTIVE) mClockMode = kFunctional;
        mChanged.notify_all();
    }
    if (left) leftActive();
    if (off) poweringOff();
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
    std::lock_guard<std::mutex> guard(mLock);
    advanceLocked();
    if (mState != ACTIVE || mInTransition) return -EPERM;
    mClockMode = mode;
    return 0;
}

void Chip::setTransitionTime(std::chrono::milliseconds time) {
    std::lock_guard<std::mutex> guard(mLock);
    mTransitionTime = std::max(time, std::chrono::milliseconds(0));
}

std::chrono::milliseconds Chip::transitionTime() {
    std::lock_guard<std::mutex> guard(mLock);
    return mTransitionTime;
}

void Chip::setWaitLimit(std::chrono::milliseconds limit) {
    std::lock_guard<std::mutex> guard(mLock);
    mWaitLimit = std::max(limit, std::chrono::milliseconds(0));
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

void Chip::stickTransitions(int count) {
    std::lock_guard<std::mutex> guard(mLock);
    mStuckTransitions = std::max(count, 0);
}

void Chip::clearFaults() {
    std::lock_guard<std::mutex> guard(mLock);
    mFailures.clear();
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
