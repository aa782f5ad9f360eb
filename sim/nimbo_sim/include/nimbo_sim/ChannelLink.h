#pragma once

#include <android-base/unique_fd.h>
#include <stddef.h>
#include <stdint.h>

#include <chrono>
#include <functional>
#include <mutex>
#include <vector>

namespace nimbo_sim {

// The simulator's end of one open channel: sends messages to the phone.
class ChannelLink {
  public:
    ChannelLink(int fd, int channelId) : mFd(fd), mChannelId(channelId) {}
    int channelId() const { return mChannelId; }
    // Sends a message under |handlerId|; 0 or a negative errno (the phone closed the channel).
    int send(int handlerId, const void* payload, size_t size);
    int send(int handlerId, const std::vector<uint8_t>& payload) {
        return send(handlerId, payload.data(), payload.size());
    }
    // Tells the phone the channel is open, after running |opened|: whatever the peer sends from
    // then on, from any thread, follows the reply. 0 or a negative errno.
    int sendOpenReply(const std::function<void()>& opened);
    // Waits |time| on the connection's thread, as a chip busy with a request; returns false at
    // once when the phone closes the channel (or the chip drops it) meanwhile.
    bool waitWhileOpen(std::chrono::milliseconds time);

  private:
    const int mFd;
    const int mChannelId;
    // Held while the peer's onOpen runs: the locks a peer takes there come after it, and a peer
    // never sends while holding one of them.
    std::mutex mSendLock;
};

// One message from the phone.
struct ChannelMessage {
    int handlerId = 0;
    std::vector<uint8_t> payload;
    android::base::unique_fd buffer;  // hardware buffer descriptor, when one came along
    uint64_t bufferSize = 0;
    int bufferOffset = 0;
};

}  // namespace nimbo_sim
