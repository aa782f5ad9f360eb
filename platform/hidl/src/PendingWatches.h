/*
 * The death watches whose connection the watched process's listener could not take yet: tried
 * again from the event loop every few milliseconds, never waited for, and given up (the process
 * taken for dead) after a few seconds.
 *
 * Not locked: ProcessState holds it guarded by its mLock, and every method here runs with that
 * lock held.
 */
#pragma once

#include <android-base/unique_fd.h>
#include <utils/RefBase.h>

#include <chrono>
#include <vector>

#include "RemoteProcess.h"

namespace android {
namespace hardware {

class PendingWatches {
  public:
    using Clock = std::chrono::steady_clock;

    // A watch tried again: |fd| is its connection, or not valid when the process is taken for
    // dead (nothing listens there, or it took no connection in time).
    struct Outcome {
        sp<RemoteProcess> process;
        android::base::unique_fd fd;
    };

    // |process|'s listener took no connection at |now|.
    void add(const sp<RemoteProcess>& process, Clock::time_point now);
    // When retry() has work next, or max when nothing waits.
    Clock::time_point nextRetry() const;
    // Once the retry time has come: tries every waiting watch's connection again, without
    // waiting, and returns those that are settled (connected or given up), in order.
    std::vector<Outcome> retry(Clock::time_point now);

  private:
    // A process whose endpoint takes no death-watch connection for this long is taken for dead;
    // until then the connection is tried again every kRetry.
    static constexpr std::chrono::seconds kConnectTimeout{5};
    static constexpr std::chrono::milliseconds kRetry{20};

    struct Pending {
        sp<RemoteProcess> process;
        Clock::time_point deadline;
    };
    std::vector<Pending> mPending;
    Clock::time_point mNextRetry;
};

}  // namespace hardware
}  // namespace android
