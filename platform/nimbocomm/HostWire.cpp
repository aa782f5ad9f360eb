#include "nimbo/HostWire.h"

#include <errno.h>
#include <poll.h>
#include <string.h>
#include <sys/socket.h>

namespace nimbo::wire {

// The descriptor beside a packet is written here rather than with libbase's android-base/cmsg.h,
// whose helpers do not fit this channel: a send bounds its wait (the caller polls for room, then
// sends with MSG_DONTWAIT) where theirs block, and a packet cut short is still delivered (as a
// message with -EMSGSIZE) where theirs refuse it whole.

int SendPacket(int socketFd, Header header, const void* payload, size_t size, int bufferFd,
               int flags) {
    header.payloadSize = static_cast<uint32_t>(size);
    header.hasBuffer = bufferFd >= 0 ? 1 : 0;
    iovec parts[2] = {{&header, sizeof(header)}, {const_cast<void*>(payload), size}};
    msghdr message{};
    message.msg_iov = parts;
    message.msg_iovlen = size > 0 ? 2 : 1;
    alignas(cmsghdr) char control[CMSG_SPACE(sizeof(int))];
    if (bufferFd >= 0) {
        memset(control, 0, sizeof(control));
        message.msg_control = control;
        message.msg_controllen = sizeof(control);
        cmsghdr* cmsg = CMSG_FIRSTHDR(&message);
        cmsg->cmsg_level = SOL_SOCKET;
        cmsg->cmsg_type = SCM_RIGHTS;
        cmsg->cmsg_len = CMSG_LEN(sizeof(int));
        memcpy(CMSG_DATA(cmsg), &bufferFd, sizeof(int));
    }
    ssize_t sent;
    do {
        sent = sendmsg(socketFd, &message, flags | MSG_NOSIGNAL);
    } while (sent < 0 && errno == EINTR);
    return sent < 0 ? -errno : 0;
}

ssize_t ReceivePacket(int socketFd, Header* header, uint8_t* payload, size_t capacity,
                      size_t* payloadSize, android::base::unique_fd* bufferFd, bool* truncated) {
    iovec parts[2] = {{header, sizeof(*header)}, {payload, capacity}};
    msghdr message{};
    message.msg_iov = parts;
    message.msg_iovlen = 2;
    alignas(cmsghdr) char control[CMSG_SPACE(sizeof(int) * 4)];
    message.msg_control = control;
    message.msg_controllen = sizeof(control);
    ssize_t n;
    do {
        n = recvmsg(socketFd, &message, MSG_CMSG_CLOEXEC);
    } while (n < 0 && errno == EINTR);
    if (n < 0) return -errno;
    bufferFd->reset();
    for (cmsghdr* cmsg = CMSG_FIRSTHDR(&message); cmsg != nullptr;
         cmsg = CMSG_NXTHDR(&message, cmsg)) {
        if (cmsg->cmsg_level != SOL_SOCKET || cmsg->cmsg_type != SCM_RIGHTS) continue;
        size_t count = (cmsg->cmsg_len - CMSG_LEN(0)) / sizeof(int);
        for (size_t i = 0; i < count; ++i) {
            int fd;
            memcpy(&fd, CMSG_DATA(cmsg) + i * sizeof(int), sizeof(int));
            // Keep the first descriptor; close any others.
            if (i == 0 && bufferFd->get() < 0) {
                bufferFd->reset(fd);
            } else {
                android::base::unique_fd extra(fd);
            }
        }
    }
    if (n == 0) {
        // A packet of no bytes reads like the end of the connection. Only a peer that shut its
        // side down has ended it; otherwise it is a packet too short for a header.
        pollfd end{socketFd, POLLRDHUP, 0};
        if (poll(&end, 1, 0) == 1 && (end.revents & (POLLRDHUP | POLLHUP)) != 0) return 0;
        return -EBADMSG;
    }
    if (static_cast<size_t>(n) < sizeof(Header)) return -EBADMSG;
    size_t received = n - sizeof(Header);
    *truncated = (message.msg_flags & MSG_TRUNC) != 0 || received < header->payloadSize;
    *payloadSize = received;
    return n;
}

}  // namespace nimbo::wire
