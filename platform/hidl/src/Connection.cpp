#define LOG_TAG "hwbinder"

#include "Connection.h"

#include <android-base/logging.h>
#include <errno.h>
#include <fcntl.h>
#include <hwbinder/Parcel.h>
#include <string.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <random>

namespace android {
namespace hardware {

using android::base::unique_fd;

namespace {

constexpr const char* kEndpointPrefix = "hwbinder:";

socklen_t makeAddress(const std::string& endpoint, sockaddr_un* addr) {
    memset(addr, 0, sizeof(*addr));
    addr->sun_family = AF_UNIX;
    // Abstract namespace: a leading NUL, then the name (no terminator).
    memcpy(addr->sun_path + 1, endpoint.data(), endpoint.size());
    return static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + 1 + endpoint.size());
}

void collectFds(msghdr* msg, std::vector<unique_fd>* fds) {
    for (cmsghdr* c = CMSG_FIRSTHDR(msg); c != nullptr; c = CMSG_NXTHDR(msg, c)) {
        if (c->cmsg_level != SOL_SOCKET || c->cmsg_type != SCM_RIGHTS) continue;
        size_t n = (c->cmsg_len - CMSG_LEN(0)) / sizeof(int);
        const int* p = reinterpret_cast<const int*>(CMSG_DATA(c));
        for (size_t i = 0; i < n; ++i) {
            int fd;
            memcpy(&fd, p + i, sizeof(fd));
            fds->emplace_back(fd);
        }
    }
}

// Reads exactly |size| bytes, keeping every descriptor that arrives. Returns the bytes read
// before end of stream, or -errno.
ssize_t receiveFully(int fd, uint8_t* buf, size_t size, std::vector<unique_fd>* fds,
                     bool* truncated) {
    size_t got = 0;
    alignas(cmsghdr) char control[CMSG_SPACE(sizeof(int) * Parcel::kMaxFds)];
    while (got < size) {
        iovec iov{buf + got, size - got};
        msghdr msg{};
        msg.msg_iov = &iov;
        msg.msg_iovlen = 1;
        msg.msg_control = control;
        msg.msg_controllen = sizeof(control);
        ssize_t n = recvmsg(fd, &msg, MSG_CMSG_CLOEXEC);
        if (n < 0) {
            if (errno == EINTR) continue;
            return -errno;
        }
        collectFds(&msg, fds);
        if (msg.msg_flags & MSG_CTRUNC) *truncated = true;
        if (n == 0) return static_cast<ssize_t>(got);
        got += static_cast<size_t>(n);
    }
    return static_cast<ssize_t>(got);
}

}  // namespace

bool isValidEndpoint(const std::string& endpoint) {
    if (endpoint.size() <= strlen(kEndpointPrefix) || endpoint.size() > 100) return false;
    if (endpoint.compare(0, strlen(kEndpointPrefix), kEndpointPrefix) != 0) return false;
    for (char c : endpoint) {
        if (!(isalnum(static_cast<unsigned char>(c)) || c == ':')) return false;
    }
    return true;
}

status_t connectEndpoint(const std::string& endpoint, unique_fd* fd) {
    if (!isValidEndpoint(endpoint)) return BAD_VALUE;
    unique_fd s(socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
    if (s < 0) return -errno;
    sockaddr_un addr;
    socklen_t len = makeAddress(endpoint, &addr);
    int r;
    do {
        r = connect(s, reinterpret_cast<sockaddr*>(&addr), len);
    } while (r < 0 && errno == EINTR);
    if (r < 0) {
        return (errno == ECONNREFUSED || errno == ENOENT) ? DEAD_OBJECT : -errno;
    }
    *fd = std::move(s);
    return OK;
}

status_t listenOnNewEndpoint(unique_fd* fd, std::string* endpoint) {
    std::random_device rd;
    for (int attempt = 0; attempt < 8; ++attempt) {
        uint64_t nonce = (static_cast<uint64_t>(rd()) << 32) | rd();
        char name[64];
        snprintf(name, sizeof(name), "%s%d:%016llx", kEndpointPrefix, getpid(),
                 static_cast<unsigned long long>(nonce));
        unique_fd s(socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
        if (s < 0) return -errno;
        sockaddr_un addr;
        socklen_t len = makeAddress(name, &addr);
        if (bind(s, reinterpret_cast<sockaddr*>(&addr), len) < 0) {
            if (errno == EADDRINUSE) continue;
            return -errno;
        }
        if (listen(s, 64) < 0) return -errno;
        *fd = std::move(s);
        *endpoint = name;
        return OK;
    }
    return UNKNOWN_ERROR;
}

status_t sendMessage(int fd, MessageKind kind, uint64_t objectId, uint32_t code, uint32_t flags,
                     const uint8_t* data, size_t dataSize, const std::vector<int>& fds) {
    if (dataSize > Parcel::kMaxDataSize || fds.size() > Parcel::kMaxFds) return BAD_VALUE;
    MessageHeader header{kMessageMagic,
                         static_cast<uint32_t>(kind),
                         objectId,
                         code,
                         flags,
                         static_cast<uint32_t>(dataSize),
                         static_cast<uint32_t>(fds.size())};
    iovec iov[2] = {{&header, sizeof(header)}, {const_cast<uint8_t*>(data), dataSize}};
    alignas(cmsghdr) char control[CMSG_SPACE(sizeof(int) * Parcel::kMaxFds)];
    msghdr msg{};
    msg.msg_iov = iov;
    msg.msg_iovlen = dataSize > 0 ? 2 : 1;
    if (!fds.empty()) {
        msg.msg_control = control;
        msg.msg_controllen = CMSG_SPACE(sizeof(int) * fds.size());
        cmsghdr* c = CMSG_FIRSTHDR(&msg);
        c->cmsg_level = SOL_SOCKET;
        c->cmsg_type = SCM_RIGHTS;
        c->cmsg_len = CMSG_LEN(sizeof(int) * fds.size());
        memcpy(CMSG_DATA(c), fds.data(), sizeof(int) * fds.size());
    }
    size_t total = sizeof(header) + dataSize;
    size_t sent = 0;
    while (sent < total) {
        ssize_t n = sendmsg(fd, &msg, MSG_NOSIGNAL);
        if (n < 0) {
            if (errno == EINTR) continue;
            return (errno == EPIPE || errno == ECONNRESET) ? DEAD_OBJECT : -errno;
        }
        sent += static_cast<size_t>(n);
        if (sent >= total) break;
        // Descriptors went with the first part; send the rest without them.
        msg.msg_control = nullptr;
        msg.msg_controllen = 0;
        size_t skip = static_cast<size_t>(n);
        while (skip > 0 && msg.msg_iovlen > 0) {
            if (skip >= msg.msg_iov[0].iov_len) {
                skip -= msg.msg_iov[0].iov_len;
                msg.msg_iov++;
                msg.msg_iovlen--;
            } else {
                msg.msg_iov[0].iov_base = static_cast<uint8_t*>(msg.msg_iov[0].iov_base) + skip;
                msg.msg_iov[0].iov_len -= skip;
                skip = 0;
            }
        }
    }
    return OK;
}

status_t receiveMessage(int fd, Message* message, bool soleMessage) {
    message->data.clear();
    message->fds.clear();
    bool truncated = false;
    MessageHeader& h = message->header;
    // On a connection that carries one message at a time, the header and a small payload come
    // in one read: nothing of a following message can be there to be read by mistake.
    constexpr size_t kInline = 4096;
    uint8_t first[sizeof(MessageHeader) + kInline];
    size_t got = 0;
    if (soleMessage) {
        iovec iov{first, sizeof(first)};
        alignas(cmsghdr) char control[CMSG_SPACE(sizeof(int) * Parcel::kMaxFds)];
        msghdr msg{};
        msg.msg_iov = &iov;
        msg.msg_iovlen = 1;
        msg.msg_control = control;
        msg.msg_controllen = sizeof(control);
        ssize_t n;
        do {
            n = recvmsg(fd, &msg, MSG_CMSG_CLOEXEC);
        } while (n < 0 && errno == EINTR);
        if (n < 0) return errno == ECONNRESET ? DEAD_OBJECT : -errno;
        if (n == 0) return DEAD_OBJECT;
        collectFds(&msg, &message->fds);
        if (msg.msg_flags & MSG_CTRUNC) truncated = true;
        got = static_cast<size_t>(n);
    }
    if (got < sizeof(MessageHeader)) {
        if (got > 0) memcpy(&h, first, got);
        ssize_t n = receiveFully(fd, reinterpret_cast<uint8_t*>(&h) + got,
                                 sizeof(MessageHeader) - got, &message->fds, &truncated);
        if (n < 0) return n == -ECONNRESET ? DEAD_OBJECT : static_cast<status_t>(n);
        if (n == 0 && got == 0) return DEAD_OBJECT;
        if (got + static_cast<size_t>(n) < sizeof(MessageHeader)) {
            message->fds.clear();
            return got == 0 ? DEAD_OBJECT : BAD_VALUE;
        }
        got = 0;  // no payload bytes read yet
    } else {
        memcpy(&h, first, sizeof(MessageHeader));
        got -= sizeof(MessageHeader);
    }
    if (h.magic != kMessageMagic || h.dataSize > Parcel::kMaxDataSize ||
        h.fdCount > Parcel::kMaxFds || got > h.dataSize) {
        message->fds.clear();
        return BAD_VALUE;
    }
    message->data.resize(h.dataSize);
    if (got > 0) memcpy(message->data.data(), first + sizeof(MessageHeader), got);
    if (h.dataSize > got) {
        ssize_t n = receiveFully(fd, message->data.data() + got, h.dataSize - got, &message->fds,
                                 &truncated);
        if (n < 0 || static_cast<size_t>(n) != h.dataSize - got) {
            message->fds.clear();
            return n < 0 && n != -ECONNRESET ? static_cast<status_t>(n) : DEAD_OBJECT;
        }
    }
    if (truncated || message->fds.size() != h.fdCount) {
        message->fds.clear();
        return BAD_VALUE;
    }
    return OK;
}

}  // namespace hardware
}  // namespace android
