#include "nimbo_sim/ChannelLink.h"

#include <errno.h>
#include <poll.h>

#include "nimbo/HostWire.h"

namespace nimbo_sim {

using namespace std::chrono_literals;

int ChannelLink::send(int handlerId, const void* payload, size_t size) {
    nimbo::wire::Header header{};
    header.kind = nimbo::wire::kKindMessage;
    header.handlerId = handlerId;
    std::lock_guard<std::mutex> guard(mSendLock);
    return nimbo::wire::SendPacket(mFd, header, payload, size, -1, 0);
}

int ChannelLink::sendOpenReply(const std::function<void()>& opened) {
    nimbo::wire::Header reply{};
    reply.kind = nimbo::wire::kKindOpenReply;
    reply.value = 0;
    std::lock_guard<std::mutex> guard(mSendLock);
    opened();
    return nimbo::wire::SendPacket(mFd, reply, nullptr, 0, -1, 0);
}

bool ChannelLink::waitWhileOpen(std::chrono::milliseconds time) {
    const auto deadline = std::chrono::steady_clock::now() + time;
    for (;;) {
        // Rounded up: a poll of the truncated rest would end the wait early.
        auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline -
                                                                 std::chrono::steady_clock::now());
        if (left <= 0ms) return true;
        // No events asked for: only a hang-up or an error wakes the poll early.
        pollfd entry{mFd, 0, 0};
        int n = poll(&entry, 1, static_cast<int>(left.count()));
        if (n < 0 && errno != EINTR) return false;
        if (n > 0 && (entry.revents & (POLLHUP | POLLERR | POLLNVAL)) != 0) return false;
    }
}

}  // namespace nimbo_sim
