#include "nimbo_sim/NewestLink.h"

#include <errno.h>

namespace nimbo_sim {

void NewestLink::attach(ChannelLink* link) {
    std::lock_guard<std::mutex> guard(mLock);
    mLink = link;
}

void NewestLink::detach(ChannelLink* link) {
    std::unique_lock<std::mutex> lock(mLock);
    if (mLink == link) mLink = nullptr;
    mSendEnded.wait(lock, [&]() REQUIRES(mLock) { return mSending.count(link) == 0; });
}

int NewestLink::send(int handlerId, const void* payload, size_t size) {
    ChannelLink* link;
    {
        std::lock_guard<std::mutex> guard(mLock);
        if (mLink == nullptr) return -ENOTCONN;
        link = mLink;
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
    return mLink != nullptr;
}

}  // namespace nimbo_sim
