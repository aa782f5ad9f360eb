// ProcessState: the table of the objects this process exports, with the references each holder
// process has, given back when it releases them or dies.

#define LOG_TAG "hwbinder"

#include <android-base/logging.h>
#include <errno.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>

#include "ProcessState.h"

namespace android {
namespace hardware {

using android::base::unique_fd;

status_t ProcessState::flattenBinder(const sp<IBinder>& binder, std::string* endpoint, uint64_t* id,
                                     bool* counted) {
    if (BpHwBinder* proxy = binder->remoteBinder()) {
        *endpoint = proxy->endpoint();
        *id = proxy->objectId();
        *counted = false;
        return OK;
    }
    BHwBinder* local = binder->localBinder();
    if (local == nullptr) return BAD_TYPE;
    {
        std::lock_guard<std::mutex> lock(mLock);
        status_t err = ensureListeningLocked();
        if (err != OK) return err;
        auto it = mLocalIds.find(local);
        if (it == mLocalIds.end()) {
            uint64_t newId = mNextObjectId++;
            it = mLocalIds.emplace(local, newId).first;
            mLocals[newId].binder = sp<BHwBinder>(local);
        }
        *id = it->second;
        mLocals[it->second].unattributed++;
        *endpoint = mEndpoint;
        *counted = true;
    }
    startThreadPool();
    return OK;
}

status_t ProcessState::pinLocal(const sp<BHwBinder>& binder, uint64_t* id) {
    std::string ignored;
    bool counted;
    status_t err = flattenBinder(binder, &ignored, id, &counted);
    if (err != OK) return err;
    std::lock_guard<std::mutex> lock(mLock);
    LocalObject& object = mLocals[*id];
    object.pinned = true;
    object.unattributed--;
    return OK;
}

sp<BHwBinder> ProcessState::lookupLocal(uint64_t id) {
    std::lock_guard<std::mutex> lock(mLock);
    auto it = mLocals.find(id);
    return it == mLocals.end() ? nullptr : it->second.binder;
}

uint64_t ProcessState::LocalObject::refs() const {
    uint64_t total = unattributed;
    for (const auto& [pid, count] : holders) total += count;
    return total;
}

void ProcessState::dropIfUnusedLocked(std::map<uint64_t, LocalObject>::iterator it,
                                      std::vector<sp<BHwBinder>>* dropped) {
    if (it->second.pinned || it->second.refs() > 0) return;
    dropped->push_back(std::move(it->second.binder));
    mLocalIds.erase(dropped->back().get());
    mLocals.erase(it);
}

void ProcessState::releaseLocal(uint64_t id, uint64_t count, pid_t holder) {
    std::vector<sp<BHwBinder>> dropped;  // released outside the lock: a destructor may call out
    std::lock_guard<std::mutex> lock(mLock);
    auto it = mLocals.find(id);
    if (it == mLocals.end()) return;
    LocalObject& object = it->second;
    auto h = object.holders.find(holder);
    if (h != object.holders.end()) {
        uint64_t n = std::min(count, h->second);
        h->second -= n;
        count -= n;
        if (h->second == 0) object.holders.erase(h);
    }
    object.unattributed -= std::min(count, object.unattributed);
    dropIfUnusedLocked(it, &dropped);
}

void ProcessState::attributeReferences(const std::vector<uint64_t>& ids, pid_t pid) {
    if (ids.empty() || pid <= 0) return;
    std::lock_guard<std::mutex> lock(mLock);
    for (uint64_t id : ids) {
        auto it = mLocals.find(id);
        if (it == mLocals.end() || it->second.unattributed == 0) continue;
        it->second.unattributed--;
        it->second.holders[pid]++;
    }
    watchHolderLocked(pid);
}

void ProcessState::releaseReferences(const std::vector<uint64_t>& ids, pid_t pid) {
    for (uint64_t id : ids) releaseLocal(id, 1, pid);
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
    Source source{SourceType::kHolder, std::move(fd), nullptr, nullptr, false};
    source.pid = pid;
    addSourceLocked(key, std::move(source));
}

void ProcessState::holderDied(pid_t pid) {
    std::vector<sp<BHwBinder>> dropped;
    std::vector<Source> closed;
    std::lock_guard<std::mutex> lock(mLock);
    for (auto it = mLocals.begin(); it != mLocals.end();) {
        auto next = std::next(it);
        if (it->second.holders.erase(pid) != 0) dropIfUnusedLocked(it, &dropped);
        it = next;
    }
    auto w = mHolderWatches.find(pid);
    if (w != mHolderWatches.end()) {
        auto source = mSources.find(w->second);
        if (source != mSources.end()) closeSourceLocked(source, &closed);
        mHolderWatches.erase(w);
    }
    if (!dropped.empty()) {
        LOG(DEBUG) << "pid " << pid << " died holding " << dropped.size() << " objects";
    }
}

size_t ProcessState::exportedObjectCount() {
    std::lock_guard<std::mutex> lock(mLock);
    return mLocals.size();
}

}  // namespace hardware
}  // namespace android
