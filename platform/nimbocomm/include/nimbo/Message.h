#pragma once

#include <stddef.h>
#include <stdint.h>

#include <vector>

namespace nimbo {

// A message received on a channel.
class Message {
  public:
    Message(int handlerId, std::vector<uint8_t> payload, int error = 0)
        : mHandlerId(handlerId), mPayload(std::move(payload)), mError(error) {}
    virtual ~Message() = default;

    int getHandlerId() const { return mHandlerId; }
    const void* getPayload() const { return mPayload.data(); }
    size_t getPayloadSize() const { return mPayload.size(); }
    // 0 for a message delivered whole; a negative errno when it arrived damaged (for instance
    // -EMSGSIZE when it was cut short). The payload then holds what arrived.
    int getError() const { return mError; }

    Message(const Message&) = delete;
    Message& operator=(const Message&) = delete;

  private:
    const int mHandlerId;
    const std::vector<uint8_t> mPayload;
    const int mError;
};

}  // namespace nimbo
