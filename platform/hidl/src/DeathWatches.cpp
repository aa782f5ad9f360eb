// ProcessState: death watches, connections to other processes that carry nothing and end when
// the process does. One the process's listener cannot take yet is tried again from the poll loop.

#define LOG_TAG "hwbinder"

#include <android-base/logging.h>

#include "Connection.h"
#include "ProcessState.h"

namespace android {
namespace hardware {

using android::base::unique_fd;
using namespace std::chrono_literals;

namespace {

// A process whose endpoint takes no death-watch connection for this long is taken for dead; until
// then the connection is tried again every kWatchRetry.
constexpr auto kWatchConnectTimeout = 5s;
constexpr auto kWatchRetry = 20ms;

}  // namespace

status_t ProcessState::watch(const sp<RemoteProcess>& process) {
    unique_fd fd;
    status_t err = connectEndpoint(process->endpoint(), &fd, false /* wait */);
    if (err != OK && err != WOULD_BLOCK) return err;
    std::lock_guard<std::mutex> lock(mLock);
    if (err == OK) {
        addWatchLocked(process, std::move(fd));
    } else {
        // Its listener takes nothing now: tried again from the poll loop, never waited for.
        mPendingWatches.push_back(
                {process, std::chrono::steady_clock::now() + kWatchConnectTimeout});
    }
    wakeLocked();
    return OK;
}

void ProcessState::addWatchLocked(const sp<RemoteProcess>& process, unique_fd fd) {
    int key = fd.get();
    addSourceLocked(key, Source{SourceType::kWatch, std::move(fd), process, nullptr, false});
}

void ProcessState::retryWatchesLocked(std::chrono::steady_clock::time_point now) {
    if (mPendingWatches.empty() || now < mNextWatchRetry) return;
    mNextWatchRetry = now + kWatchRetry;
    for (auto it = mPendingWatches.begin(); it != mPendingWatches.end();) {
        unique_fd fd;
        status_t err = connectEndpoint(it->process->endpoint(), &fd, false /* wait */);
        if (err == WOULD_BLOCK && now < it->deadline) {
            ++it;
            continue;
        }
        if (err == OK) {
            addWatchLocked(it->process, std::move(fd));
        } else {
            if (err == WOULD_BLOCK) {
                LOG(WARNING) << "pid " << it->process->pid() << " took no connection for "
                             << kWatchConnectTimeout.count()
                             << " s; its death watch takes it for dead";
            }
            sp<RemoteProcess> remote = it->process;
            mTasks.push_back([remote]() { remote->markDead(); });
        }
        it = mPendingWatches.erase(it);
    }
}

}  // namespace hardware
}  // namespace android
