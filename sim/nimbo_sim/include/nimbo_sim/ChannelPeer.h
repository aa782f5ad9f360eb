#pragma once

#include <android-base/unique_fd.h>
#include <stddef.h>
#include <stdint.h>

#include <functional>
#include <memory>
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

  private:
    const int mFd;
    const int mChannelId;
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

// The coprocessor firmware's side of one channel. The simulator makes one peer per connection
// from the factory registered for the channel id, calls onMessage for every message on the
// connection's thread, and destroys the peer when the connection ends.
class ChannelPeer {
  public:
    virtual ~ChannelPeer() = default;
    virtual void onMessage(ChannelMessage& message, ChannelLink& link) = 0;
};

using ChannelPeerFactory = std::function<std::unique_ptr<ChannelPeer>()>;

}  // namespace nimbo_sim
