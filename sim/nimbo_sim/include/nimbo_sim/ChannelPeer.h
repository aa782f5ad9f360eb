#pragma once

#include <functional>
#include <memory>

#include "nimbo_sim/ChannelLink.h"

namespace nimbo_sim {

// The coprocessor firmware's side of one channel. The simulator makes one peer per connection
// from the factory registered for the channel id, calls onOpen once the channel is open, then
// onMessage for every message on the connection's thread, and onClose when the connection ends,
// before the link goes away; then it destroys the peer.
class ChannelPeer {
  public:
    virtual ~ChannelPeer() = default;
    // A peer that sends on its own (outside onMessage) keeps |link| until onClose.
    virtual void onOpen(ChannelLink& /*link*/) {}
    virtual void onMessage(ChannelMessage& message, ChannelLink& link) = 0;
    virtual void onClose(ChannelLink& /*link*/) {}
};

using ChannelPeerFactory = std::function<std::unique_ptr<ChannelPeer>()>;

}  // namespace nimbo_sim
