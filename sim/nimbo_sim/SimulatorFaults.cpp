// The simulator's late and lost answers, dropped channels and crashes.
#define LOG_TAG "nimbo_sim"

#include <sys/socket.h>

#include "nimbo_sim/Simulator.h"

namespace nimbo_sim {

using namespace std::chrono_literals;

void Simulator::crash(char value) {
    mChip.crash();
    raiseErrorEvent(value);
}

int Simulator::dropChannel(int channelId) {
    std::lock_guard<std::mutex> guard(mLock);
    int dropped = 0;
    auto range = mChannelConnections.equal_range(channelId);
    for (auto it = range.first; it != range.second; ++it) {
        shutdown(it->second, SHUT_RDWR);
        ++dropped;
    }
    return dropped;
}

void Simulator::delayOpens(int channelId, std::chrono::milliseconds delay, int count) {
    std::lock_guard<std::mutex> guard(mLock);
    if (count <= 0 || delay <= 0ms) {
        mDelayedOpens.erase(channelId);
    } else {
        mDelayedOpens[channelId] = {delay, count};
    }
}

int Simulator::openRequests(int channelId) {
    std::lock_guard<std::mutex> guard(mLock);
    auto it = mOpenRequests.find(channelId);
    return it == mOpenRequests.end() ? 0 : it->second;
}

std::chrono::milliseconds Simulator::takeOpenDelay(int channelId) {
    std::lock_guard<std::mutex> guard(mLock);
    ++mOpenRequests[channelId];
    auto it = mDelayedOpens.find(channelId);
    if (it == mDelayedOpens.end()) return 0ms;
    const auto delay = it->second.delay;
    if (--it->second.count <= 0) mDelayedOpens.erase(it);
    return delay;
}

int Simulator::errorEventReaders() {
    std::lock_guard<std::mutex> guard(mLock);
    return static_cast<int>(mErrorEventReaders.size());
}

}  // namespace nimbo_sim
