#define LOG_TAG "hwbinder"

#include "ExportedObjects.h"

#include <android-base/logging.h>

#include <algorithm>

namespace android {
namespace hardware {

uint64_t ExportedObjects::LocalObject::refs() const {
    uint64_t total = unattributed;
    for (const auto& [pid, count] : holders) total += count;
    return total;
}

uint64_t ExportedObjects::countReference(BHwBinder* local) {
    std::lock_guard<std::mutex> lock(mLock);
    auto it = mLocalIds.find(local);
    if (it == mLocalIds.end()) {
        const uint64_t newId = mNextObjectId++;
        it = mLocalIds.emplace(local, newId).first;
        mLocals[newId].binder = sp<BHwBinder>(local);
    }
    mLocals[it->second].unattributed++;
    return it->second;
}

void ExportedObjects::pin(uint64_t id) {
    std::lock_guard<std::mutex> lock(mLock);
    LocalObject& object = mLocals[id];
    object.pinned = true;
    object.unattributed--;
}

sp<BHwBinder> ExportedObjects::lookup(uint64_t id) {
    std::lock_guard<std::mutex> lock(mLock);
    auto it = mLocals.find(id);
    return it == mLocals.end() ? nullptr : it->second.binder;
}

void ExportedObjects::dropIfUnusedLocked(std::map<uint64_t, LocalObject>::iterator it,
                                         std::vector<sp<BHwBinder>>* dropped) {
    if (it->second.pinned || it->second.refs() > 0) return;
    dropped->push_back(std::move(it->second.binder));
    mLocalIds.erase(dropped->back().get());
    mLocals.erase(it);
}

void ExportedObjects::release(uint64_t id, uint64_t count, pid_t holder) {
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

void ExportedObjects::attribute(const std::vector<uint64_t>& ids, pid_t pid) {
    std::lock_guard<std::mutex> lock(mLock);
    for (uint64_t id : ids) {
        auto it = mLocals.find(id);
        if (it == mLocals.end() || it->second.unattributed == 0) continue;
        it->second.unattributed--;
        it->second.holders[pid]++;
    }
}

void ExportedObjects::releaseAllOf(pid_t pid) {
    std::vector<sp<BHwBinder>> dropped;
    std::lock_guard<std::mutex> lock(mLock);
    for (auto it = mLocals.begin(); it != mLocals.end();) {
        auto next = std::next(it);
        if (it->second.holders.erase(pid) != 0) dropIfUnusedLocked(it, &dropped);
        it = next;
    }
    if (!dropped.empty()) {
        LOG(DEBUG) << "pid " << pid << " died holding " << dropped.size() << " objects";
    }
}

size_t ExportedObjects::size() {
    std::lock_guard<std::mutex> lock(mLock);
    return mLocals.size();
}

}  // namespace hardware
}  // namespace android
