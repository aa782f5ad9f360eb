// ProcessState: the watches of other processes' ends. A death watch is a connection to a process
// this one holds proxies for, that carries nothing and ends when the process does (one its
// listener cannot take yet waits among the PendingWatches, tried again from the poll loop); a
// holder's watch is a pidfd of a process that holds references to objects of this one, given back
// when it dies.

#define LOG_TAG "hwbinder"

#include <android-base/logging.h>
#include <errno.h>
#include <sys/syscall.h>
#include <unistd.h>

#include "Connection.h"
#include "ProcessState.h"

namespace android {
namespace hardware {

using android::base::unique_fd;

status_t ProcessState::watch(const sp<RemoteProcess>& process) {
    unique_fd fd;
    status_t err = connectEndpoint(process->endpoint(), &fd, false /* wait */);
    if (err != OK && err != WOULD_BLOCK) return err;
    std::lock_guard<std::mutex> lock(mLock);
    if (err == OK) {
        addWatchLocked(process, std::move(fd));
    } else {
        // Its listener takes nothing now: tried again from the poll loop, never waited for.
        mPendingWatches.add(process, std::chrono::steady_clock::now());
    }
    wakeLocked();
    return OK;
}

void ProcessState::addWatchLocked(const sp<RemoteProcess>& process, unique_fd fd) {
    int key = fd.get();
    addSourceLocked(key, LoopSource{SourceType::kWatch, std::move(fd), process, nullptr, false});
}

void ProcessState::retryWatchesLocked(std::chrono::steady_clock::time_point now) {
    for (PendingWatches::Outcome& watch : mPendingWatches.retry(now)) {
        if (watch.fd.ok()) {
            addWatchLocked(watch.process, std::move(watch.fd));
        } else {
            sp<RemoteProcess> remote = watch.process;
            mTasks.push_back([remote]() { remote->markDead(); });
        }
    }
}

void ProcessState::watchHolderLocked(pid_t pid) {
    if (mHolderWatches.count(pid) != 0) return;
    unique_fd fd(static_cast<int>(syscall(SYS_pidfd_open, pid, 0)));
    if (fd < 0) {
        // Already gone: its references go back on a binder thread.
        if (errno == ESRCH) mTasks.push_back([this, pid]() { holderDied(pid); });
        wakeLocked();
        return;
    }
    int key = fd.get();
    mHolderWatches[pid] = key;
    LoopSource source{SourceType::kHolder, std::move(fd), nullptr, nullptr, false};
    source.pid = pid;
    addSourceLocked(key, std::move(source));
}

void ProcessState::holderDied(pid_t pid) {
    {
        std::vector<LoopSource> closed;  // closed after the lock is let go
        std::lock_guard<std::mutex> lock(mLock);
        // The watch goes first: references attributed to |pid| from now on find none and watch it
        // again, which finds it gone and comes back here.
        auto w = mHolderWatches.find(pid);
        if (w != mHolderWatches.end()) {
            auto source = mLoop.sources().find(w->second);
            if (source != mLoop.sources().end()) closeSourceLocked(source, &closed);
            mHolderWatches.erase(w);
        }
    }
    mExported.releaseAllOf(pid);
}

}  // namespace hardware
}  // namespace android
