/*
 * The host's device-node protocol, spoken between kdev (the caller's side) and a simulated
 * driver listening on a SOCK_SEQPACKET Unix-domain socket at the node's path. One packet per
 * request, reply or notification; requests on one descriptor are answered in order.
 *
 *   caller -> driver:  Request, followed by |length| bytes of input for kIoctl with an input
 *                      argument.
 *   driver -> caller:  Reply (result and output bytes), or Notify when an attribute changed.
 *
 * Every reply and notification carries the node's change counter; an attribute polls as changed
 * while the newest counter seen differs from the one returned by the last open or read.
 */
#pragma once

#include <android-base/unique_fd.h>
#include <errno.h>
#include <stdint.h>
#include <string.h>
#include <sys/socket.h>

namespace kdev::wire {

inline constexpr uint32_t kMaxData = 4096;

enum Op : uint32_t {
    kOpOpen = 1,   // |arg| = open flags
    kOpIoctl = 2,  // |request|, |arg| (a value, or unused), input bytes for input requests
    kOpRead = 3,   // |offset|, |length| bytes wanted
};

enum Kind : uint32_t {
    kKindReply = 0x52,
    kKindNotify = 0x4e,
};

struct Request {
    uint32_t op;
    uint32_t length;
    uint64_t request;
    uint64_t arg;
    int64_t offset;
};

struct Reply {
    uint32_t kind;
    int32_t result;  // >= 0, or -errno
    uint64_t changeCount;
    uint32_t length;  // output bytes following the header
    uint32_t reserved;
};

// Sends one packet made of the |count| |parts|, with |passFd| beside it when not negative,
// retrying on EINTR. Returns sendmsg's result.
inline ssize_t SendPacketWithFd(int fd, iovec* parts, size_t count, int flags, int passFd) {
    msghdr message{};
    message.msg_iov = parts;
    message.msg_iovlen = count;
    alignas(cmsghdr) char control[CMSG_SPACE(sizeof(int))];
    if (passFd >= 0) {
        message.msg_control = control;
        message.msg_controllen = sizeof(control);
        cmsghdr* c = CMSG_FIRSTHDR(&message);
        c->cmsg_level = SOL_SOCKET;
        c->cmsg_type = SCM_RIGHTS;
        c->cmsg_len = CMSG_LEN(sizeof(int));
        memcpy(CMSG_DATA(c), &passFd, sizeof(int));
    }
    ssize_t sent;
    do {
        sent = sendmsg(fd, &message, flags | MSG_NOSIGNAL);
    } while (sent < 0 && errno == EINTR);
    return sent;
}

// Receives one packet of at most |size| bytes into |buffer|, retrying on EINTR; a descriptor
// passed with it goes to |passed| (closed when |passed| is null). Returns recvmsg's result.
inline ssize_t ReceivePacketWithFd(int fd, void* buffer, size_t size, int flags,
                                   android::base::unique_fd* passed) {
    alignas(cmsghdr) char control[CMSG_SPACE(sizeof(int))];
    iovec part{buffer, size};
    msghdr message{};
    message.msg_iov = &part;
    message.msg_iovlen = 1;
    message.msg_control = control;
    message.msg_controllen = sizeof(control);
    ssize_t n;
    do {
        n = recvmsg(fd, &message, flags | MSG_CMSG_CLOEXEC);
    } while (n < 0 && errno == EINTR);
    if (n < 0) return n;
    for (cmsghdr* c = CMSG_FIRSTHDR(&message); c != nullptr; c = CMSG_NXTHDR(&message, c)) {
        if (c->cmsg_level != SOL_SOCKET || c->cmsg_type != SCM_RIGHTS) continue;
        int received;
        memcpy(&received, CMSG_DATA(c), sizeof(received));
        android::base::unique_fd owned(received);
        if (passed != nullptr) *passed = std::move(owned);
    }
    return n;
}

}  // namespace kdev::wire
