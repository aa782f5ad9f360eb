/*
 * The host's channel transport, between the channel library and the coprocessor simulator: a
 * SOCK_SEQPACKET Unix-domain socket at kSocketPath under the device root, one connection per open
 * channel. The first packet names the channel (kKindOpen, |value| = channel id); the simulator
 * answers kKindOpenReply with |value| 0 or a negative errno, and closes the connection on refusal.
 * Then each packet is one message: a Header, then |payloadSize| bytes; a hardware buffer's
 * descriptor travels as SCM_RIGHTS with the packet.
 */
#pragma once

#include <stdint.h>

namespace nimbo::wire {

inline constexpr const char* kSocketPath = "/dev/nimbocomm";
inline constexpr uint32_t kMaxPayload = 64 * 1024;

enum Kind : uint32_t {
    kKindOpen = 1,
    kKindOpenReply = 2,
    kKindMessage = 3,
};

struct Header {
    uint32_t kind;
    int32_t handlerId;
    int32_t value;
    uint32_t payloadSize;
    uint64_t bufferSize;
    int32_t bufferOffset;
    uint32_t hasBuffer;
};

}  // namespace nimbo::wire

#include <android-base/unique_fd.h>
#include <stddef.h>
#include <sys/types.h>

namespace nimbo::wire {

// Sends one packet: |header| (its payloadSize and hasBuffer are filled in), |size| bytes of
// |payload|, and |bufferFd| when it is not -1. Returns 0 or a negative errno.
int SendPacket(int socketFd, Header header, const void* payload, size_t size, int bufferFd,
               int flags);

// Receives one packet into |header| and up to |capacity| bytes of |payload|. Returns the packet's
// total size, 0 when the peer has gone, or a negative errno. A packet too short for a header (an
// empty one included, while the peer is still there) gives -EBADMSG. |*payloadSize| is the number
// of payload bytes received; |*truncated| tells whether the payload was cut short.
ssize_t ReceivePacket(int socketFd, Header* header, uint8_t* payload, size_t capacity,
                      size_t* payloadSize, android::base::unique_fd* bufferFd, bool* truncated);

}  // namespace nimbo::wire
