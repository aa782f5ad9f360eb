/*
 * The objects this process exports, with the references each holder process has: an object is
 * dropped when none is left (unless it is pinned, as registered services are).
 */
#pragma once

#include <android-base/thread_annotations.h>
#include <hwbinder/IBinder.h>
#include <sys/types.h>
#include <utils/RefBase.h>

#include <cstdint>
#include <map>
#include <mutex>
#include <vector>

namespace android {
namespace hardware {

class ExportedObjects {
  public:
    // Counts one reference to |local|, not yet known to be held by a process, and gives its id (a
    // new one when it is exported for the first time).
    uint64_t countReference(BHwBinder* local);
    // Keeps object |id| for the life of the process, taking back the reference counted for it.
    void pin(uint64_t id);
    sp<BHwBinder> lookup(uint64_t id);
    // The references counted when |ids| were written are held by process |pid| from now on.
    void attribute(const std::vector<uint64_t>& ids, pid_t pid);
    // Process |holder| gives |count| references to |id| back (or they never reached it).
    void release(uint64_t id, uint64_t count, pid_t holder);
    // Process |pid| is gone: every reference it held is given back.
    void releaseAllOf(pid_t pid);
    // The number of objects exported and not yet released.
    size_t size();

  private:
    struct LocalObject {
        sp<BHwBinder> binder;
        // References counted and not yet known to be held by a process, and those held by each
        // process that received the object.
        uint64_t unattributed = 0;
        std::map<pid_t, uint64_t> holders;
        bool pinned = false;
        uint64_t refs() const;
    };

    // Moves the object out of the table when nothing holds it; |dropped| is released after the
    // lock is let go, as a destructor may call out.
    void dropIfUnusedLocked(std::map<uint64_t, LocalObject>::iterator it,
                            std::vector<sp<BHwBinder>>* dropped) REQUIRES(mLock);

    // A leaf: nothing is called and no other lock is taken with it held.
    std::mutex mLock;
    uint64_t mNextObjectId GUARDED_BY(mLock) = 1;
    std::map<uint64_t, LocalObject> mLocals GUARDED_BY(mLock);
    std::map<BHwBinder*, uint64_t> mLocalIds GUARDED_BY(mLock);
};

}  // namespace hardware
}  // namespace android
