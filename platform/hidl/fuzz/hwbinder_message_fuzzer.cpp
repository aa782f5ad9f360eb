// Feeds arbitrary bytes to the message reader of a connection, as a broken or hostile peer
// would send them.

#include <stdlib.h>
#include <sys/socket.h>
#include <unistd.h>

#include "Connection.h"

using android::base::unique_fd;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* bytes, size_t size) {
    if (size > 64 * 1024) return 0;  // stays within one socket buffer
    int sv[2];
    if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, sv) != 0) abort();
    unique_fd reader(sv[0]), writer(sv[1]);
    size_t off = 0;
    while (off < size) {
        ssize_t n = write(writer, bytes + off, size - off);
        if (n <= 0) abort();
        off += static_cast<size_t>(n);
    }
    writer.reset();
    // Both ways of reading: as the poll loop gathers what arrives, and the wait for a reply.
    if (size > 0 && (bytes[0] & 1) != 0) {
        android::hardware::Message message;
        if (android::hardware::receiveMessage(reader, &message) == android::OK &&
            message.data.size() != message.header.dataSize) {
            abort();
        }
        return 0;
    }
    android::hardware::MessageReader messages;
    uint8_t scratch[android::hardware::MessageReader::kScratchSize];
    while (messages.readOnce(reader, false, scratch) == android::OK) {
        while (messages.hasMessage()) {
            android::hardware::Message message = messages.takeMessage();
            if (message.data.size() != message.header.dataSize) abort();
        }
    }
    return 0;
}
