/*
 * One Unix-domain stream connection between two processes and the framing of the messages on it:
 * a fixed header, the parcel bytes, and the descriptors attached to the header with SCM_RIGHTS.
 */
#pragma once

#include <android-base/unique_fd.h>
#include <hwbinder/Parcel.h>
#include <sys/types.h>
#include <sys/uio.h>
#include <utils/Errors.h>

#include <cstdint>
#include <deque>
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
    ParcelBytes data;
    std::vector<android::base::unique_fd> fds;
};

// The body of a message to send, in the pieces it is written from: a parcel's own bytes around the
// blocks it borrows from its writer, or one plain block.
struct MessageBody {
    MessageBody() = default;
    MessageBody(const uint8_t* data, size_t size);
    explicit MessageBody(const Parcel* parcel);  // null: no body
    iovec pieces[Parcel::kMaxSegments];
    size_t count = 0;
    size_t size = 0;
};

// Endpoint names are abstract socket names "hwbinder:<pid>:<random>", so a dead process's
// endpoint disappears with it and is never reused.
bool isValidEndpoint(const std::string& endpoint);
// The process id an endpoint name gives, 0 when it gives none. Every connection made checks it
// against the listener's process as the kernel reports it, and an object a peer marks as its own
// must be at an endpoint of the peer's process.
pid_t endpointPid(const std::string& endpoint);

// Connects to |endpoint|; DEAD_OBJECT when nothing listens there any more. Without |wait| the
// socket does not block, and a listener that accepts nothing more for now gives WOULD_BLOCK.
// PERMISSION_DENIED when the listener is not the process the name gives.
status_t connectEndpoint(const std::string& endpoint, android::base::unique_fd* fd,
                         bool wait = true);
// Creates a listening socket with a fresh endpoint name.
status_t listenOnNewEndpoint(android::base::unique_fd* fd, std::string* endpoint);

// Sends one message, waiting while the socket is full (two-way calls only: the caller waits for
// the reply anyway). DEAD_OBJECT when the peer has gone.
status_t sendMessage(int fd, MessageKind kind, uint64_t objectId, uint32_t code, uint32_t flags,
                     const MessageBody& body, const std::vector<int>& fds);

// A message that could not be written at once: the bytes still to go and, when none went yet,
// duplicates of its descriptors. Written with |sendPending| as the socket drains.
struct PendingMessage {
    std::vector<uint8_t> bytes;
    size_t sent = 0;
    std::vector<android::base::unique_fd> fds;  // empty once the first byte went
    size_t remaining() const { return bytes.size() - sent; }
};

// Writes what the socket |fd| (open) takes now of one message, never waiting. OK when all of it
// went; with WOULD_BLOCK |pending| holds the rest. DEAD_OBJECT when the peer has gone.
status_t sendMessageNow(int fd, MessageKind kind, uint64_t objectId, uint32_t code, uint32_t flags,
                        const MessageBody& body, const std::vector<int>& fds,
                        PendingMessage* pending);
// Writes none of a message and keeps all of it in |pending| (its bytes, duplicates of its
// descriptors), for one that must wait behind others queued for the same connection. OK, or
// BAD_VALUE past the size limits, or the error of duplicating a descriptor; never WOULD_BLOCK.
status_t queueMessage(MessageKind kind, uint64_t objectId, uint32_t code, uint32_t flags,
                      const MessageBody& body, const std::vector<int>& fds,
                      PendingMessage* pending);
// Continues a pending message; OK when it is done, WOULD_BLOCK while the socket is full.
status_t sendPending(int fd, PendingMessage* pending);

// Gathers messages from a stream as bytes arrive, without waiting: a partly received message
// stays here until the rest comes. Descriptors travel with the first bytes of their message and
// are handed to it when it is complete. Every descriptor received is owned by a message or by the
// reader, so nothing leaks when the connection is dropped.
class MessageReader {
  public:
    static constexpr size_t kScratchSize = 16 * 1024;

    // One read of what |fd| has (waits only with |wait|). OK when bytes came (complete messages
    // are then ready), WOULD_BLOCK when nothing was there, DEAD_OBJECT at end of stream, BAD_VALUE
    // for a malformed message. |scratch| (kScratchSize bytes) is only used during the call.
    status_t readOnce(int fd, bool wait, uint8_t* scratch);
    bool hasMessage() const { return !mReady.empty(); }
    Message takeMessage();
    // Whether part of a message has arrived and the rest has not.
    bool midMessage() const { return mHeaderGot > 0; }
    // What the reader holds for messages not yet taken: received descriptors, and the bytes of
    // the message part way (its buffer, as large as its header announced) and of whole ones.
    size_t heldFdCount() const;
    size_t heldBytes() const;

    // Takes bytes (and the descriptors that came with them) as a read would; for tests and fuzzing.
    status_t consume(const uint8_t* bytes, size_t size);

  private:
    status_t finishIfComplete();

    MessageHeader mHeader{};
    size_t mHeaderGot = 0;
    ParcelBytes mData;
    size_t mDataGot = 0;
    std::vector<android::base::unique_fd> mFds;
    std::deque<Message> mReady;
};

// Receives one message, waiting for it (a reply on a connection of its own). DEAD_OBJECT on end
// of stream, BAD_VALUE for a malformed message.
status_t receiveMessage(int fd, Message* message);

}  // namespace hardware
}  // namespace android
