#include "nimbo_sim/NewestLink.h"

#include <errno.h>

#include <algorithm>

namespace nimbo_sim {

void NewestLink::attach(ChannelLink* link) {
    std::lock_guard<std::mutex> guard(mLock);
    mLinks.push_back(link);
}

void NewestLink::detach(ChannelLink* link) {
    std::unique_lock<std::mutex> lock(mLock);
    android::base::ScopedLockAssertion locked(mLock);
    mLinks.erase(std::remove(mLinks.begin(), mLinks.end(), link), mLinks.end());
    mSendEnded.wait(lock, [&]() REQUIRES(mLock) { return mSending.count(link) == 0; });
}

int NewestLink::send(int handlerId, const void* payload, size_t size) {
    ChannelLink* link;
    {
        std::lock_guard<std::mutex> guard(mLock);
        if (mLinks.empty()) return -ENOTCONN;
        link = mLinks.back();
        ++mSending[link];
    }
    const int result = link->send(handlerId, payload, size);
    {
        std::lock_guard<std::mutex> guard(mLock);
        auto it = mSending.find(link);
        if (--it->second == 0) mSending.erase(it);
    }
    mSendEnded.notify_all();
    return result;
}

bool NewestLink::connected() {
    std::lock_guard<std::mutex> guard(mLock);
    return !mLinks.empty();
}

}  // namespace nimbo_sim
