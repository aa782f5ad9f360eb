#define LOG_TAG "hwbinder"

#include "PendingWatches.h"

#include <android-base/logging.h>

#include "Connection.h"

namespace android {
namespace hardware {

void PendingWatches::add(const sp<RemoteProcess>& process, Clock::time_point now) {
    mPending.push_back({process, now + kConnectTimeout});
}

PendingWatches::Clock::time_point PendingWatches::nextRetry() const {
    return mPending.empty() ? Clock::time_point::max() : mNextRetry;
}

std::vector<PendingWatches::Outcome> PendingWatches::retry(Clock::time_point now) {
    std::vector<Outcome> settled;
    if (mPending.empty() || now < mNextRetry) return settled;
    mNextRetry = now + kRetry;
    for (auto it = mPending.begin(); it != mPending.end();) {
        android::base::unique_fd fd;
        status_t err = connectEndpoint(it->process->endpoint(), &fd, false /* wait */);
        if (err == WOULD_BLOCK && now < it->deadline) {
            ++it;
            continue;
        }
        if (err == WOULD_BLOCK) {
            LOG(WARNING) << "pid " << it->process->pid() << " took no connection for "
                         << kConnectTimeout.count() << " s; its death watch takes it for dead";
        }
        settled.push_back({it->process, std::move(fd)});
        it = mPending.erase(it);
    }
    return settled;
}

}  // namespace hardware
}  // namespace android
