/*
 * One Unix-domain stream connection between two processes and the framing of the messages on it:
 * a fixed header, the parcel bytes, and the descriptors attached to the header with SCM_RIGHTS.
 */
#pragma once

#include <android-base/unique_fd.h>
#include <utils/Errors.h>

#include <cstdint>
#include <string>
#include <vector>

namespace android {
namespace hardware {

enum class MessageKind : uint32_t {
    kTransaction = 1,  // objectId, code, flags, data
    kReply = 2,        // code carries the transport status; data only when it is OK
    kRelease = 4,      // code references to objectId given back
};

struct MessageHeader {
    uint32_t magic;
    uint32_t kind;
    uint64_t objectId;
    uint32_t code;
    uint32_t flags;
    uint32_t dataSize;
    uint32_t fdCount;
};
static_assert(sizeof(MessageHeader) == 32, "wire header is 32 bytes");

inline constexpr uint32_t kMessageMagic = 0x31425748;  // "HWB1"

struct Message {
    MessageHeader header{};
    std::vector<uint8_t> data;
    std::vector<android::base::unique_fd> fds;
};

// Endpoint names are abstract socket names "hwbinder:<pid>:<random>", so a dead process's
// endpoint disappears with it and is never reused.
bool isValidEndpoint(const std::string& endpoint);

// Connects to |endpoint|; DEAD_OBJECT when nothing listens there any more.
status_t connectEndpoint(const std::string& endpoint, android::base::unique_fd* fd);
// Creates a listening socket with a fresh endpoint name.
status_t listenOnNewEndpoint(android::base::unique_fd* fd, std::string* endpoint);

// Sends one message. DEAD_OBJECT when the peer has gone.
status_t sendMessage(int fd, MessageKind kind, uint64_t objectId, uint32_t code, uint32_t flags,
                     const uint8_t* data, size_t dataSize, const std::vector<int>& fds);
// Receives one message, checking the header and the sizes. DEAD_OBJECT on end of stream before a
// header, BAD_VALUE for a malformed message; every descriptor received is owned by |message| or
// closed. With |soleMessage| the caller knows at most one message can be waiting (a reply), which
// lets the header and a small payload arrive in one read.
status_t receiveMessage(int fd, Message* message, bool soleMessage = false);

}  // namespace hardware
}  // namespace android
