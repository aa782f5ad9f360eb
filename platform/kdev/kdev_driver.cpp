// The driver's side of the host device-node protocol.

#include <errno.h>
#include <string.h>
#include <sys/socket.h>

#include <algorithm>

#include "kdev/HostDriver.h"

namespace kdev::driver {

bool ReceiveRequest(int fd, wire::Request* request, std::vector<uint8_t>* input,
                    android::base::unique_fd* passed) {
    uint8_t packet[sizeof(wire::Request) + wire::kMaxData];
    ssize_t n = wire::ReceivePacketWithFd(fd, packet, sizeof(packet), 0, passed);
    if (n < static_cast<ssize_t>(sizeof(wire::Request))) return false;
    memcpy(request, packet, sizeof(*request));
    size_t length = std::min<size_t>(request->length, n - sizeof(*request));
    input->assign(packet + sizeof(*request), packet + sizeof(*request) + length);
    return true;
}

int SendReply(int fd, uint32_t kind, int result, uint64_t changeCount, const void* data,
              size_t size, int flags, int passFd) {
    wire::Reply reply{};
    reply.kind = kind;
    reply.result = result;
    reply.changeCount = changeCount;
    reply.length = static_cast<uint32_t>(size);
    iovec parts[2] = {{&reply, sizeof(reply)}, {const_cast<void*>(data), size}};
    return wire::SendPacketWithFd(fd, parts, size > 0 ? 2 : 1, flags, passFd) < 0 ? -errno : 0;
}

}  // namespace kdev::driver
