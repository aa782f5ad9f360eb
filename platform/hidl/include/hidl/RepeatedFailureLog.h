/*
 * A failure that a peer can make happen again and again (a dump cut short, a connection refused, a
 * full oneway queue): the first is logged in full, the rest are counted, and the count is logged
 * as one summary line at most once a period, so a flood of failures cannot flood the log.
 */
#pragma once

#include <android-base/thread_annotations.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <mutex>
#include <utility>

namespace android {
namespace hardware {

class RepeatedFailureLog {
  public:
    static constexpr std::chrono::seconds kDefaultPeriod{5};

    // What the caller logs for one failure.
    struct Verdict {
        bool logInFull = false;  // this one: the first, or the first after a quiet period
        // When non-zero, the failures counted since the last line (this one among them), to be
        // logged as one summary over |seconds|.
        uint64_t summarized = 0;
        int64_t seconds = 0;
    };

    using Clock = std::function<std::chrono::steady_clock::time_point()>;

    explicit RepeatedFailureLog(std::chrono::milliseconds period = kDefaultPeriod,
                                Clock clock = std::chrono::steady_clock::now)
        : mPeriod(period), mClock(std::move(clock)) {}

    // Counts one failure.
    Verdict count();

  private:
    const std::chrono::milliseconds mPeriod;
    const Clock mClock;
    std::mutex mLock;  // a leaf: nothing is called with it held
    bool mAnyLine GUARDED_BY(mLock) = false;
    std::chrono::steady_clock::time_point mLastLine GUARDED_BY(mLock);
    uint64_t mCounted GUARDED_BY(mLock) = 0;  // since the last line
};

}  // namespace hardware
}  // namespace android
