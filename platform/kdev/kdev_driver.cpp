// The driver's side of the host device-node protocol.

#include <android-base/cmsg.h>
#include <errno.h>
#include <string.h>
#include <sys/socket.h>
#include <sys/uio.h>

#include <algorithm>

#include "kdev/HostDriver.h"

namespace kdev::driver {

bool ReceiveRequest(int fd, wire::Request* request, std::vector<uint8_t>* input,
                    android::base::unique_fd* passed) {
    uint8_t packet[sizeof(wire::Request) + wire::kMaxData];
    std::vector<android::base::unique_fd> fds;
    ssize_t n = android::base::ReceiveFileDescriptorVector(fd, packet, sizeof(packet), 1, &fds);
    if (n < static_cast<ssize_t>(sizeof(wire::Request))) return false;
    memcpy(request, packet, sizeof(*request));
    size_t length = std::min<size_t>(request->length, n - sizeof(*request));
    input->assign(packet + sizeof(*request), packet + sizeof(*request) + length);
    if (passed != nullptr && !fds.empty()) *passed = std::move(fds.front());
    return true;
}

int SendReply(int fd, uint32_t kind, int result, uint64_t changeCount, const void* data,
              size_t size, int flags, int passFd) {
    // A descriptor goes with a reply that may wait (libbase's helper takes no flags).
    if (passFd >= 0 && flags != 0) return -EINVAL;
    wire::Reply reply{};
    reply.kind = kind;
    reply.result = result;
    reply.changeCount = changeCount;
    reply.length = static_cast<uint32_t>(size);
    ssize_t sent;
    if (passFd < 0) {
        // Header and data straight from where they are, no copy.
        iovec parts[] = {{&reply, sizeof(reply)}, {const_cast<void*>(data), size}};
        msghdr message{};
        message.msg_iov = parts;
        message.msg_iovlen = size > 0 ? 2 : 1;
        do {
            sent = sendmsg(fd, &message, flags | MSG_NOSIGNAL);
        } while (sent < 0 && errno == EINTR);
        return sent < 0 ? -errno : 0;
    }
    // libbase's helper sends one buffer.
    std::vector<uint8_t> packet(sizeof(reply) + size);
    memcpy(packet.data(), &reply, sizeof(reply));
    if (size > 0) memcpy(packet.data() + sizeof(reply), data, size);
    sent = android::base::SendFileDescriptors(fd, packet.data(), packet.size(), passFd);
    return sent < 0 ? -errno : 0;
}

}  // namespace kdev::driver
