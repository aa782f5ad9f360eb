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

#include <algorithm>
#include <random>

#include "ReceiveStorage.h"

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

// Descriptors are attached and collected here rather than with libbase's android-base/cmsg.h,
// whose helpers send and receive one whole packet and block: on this stream a message may go out
// in several writes (its descriptors with the first), sends and reads that must not wait pass
// MSG_DONTWAIT, and descriptors arrive with whichever read takes the first bytes of a message.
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

}  // namespace

bool isValidEndpoint(const std::string& endpoint) {
    if (endpoint.size() <= strlen(kEndpointPrefix) || endpoint.size() > 100) return false;
    if (endpoint.compare(0, strlen(kEndpointPrefix), kEndpointPrefix) != 0) return false;
    for (char c : endpoint) {
        if (!(isalnum(static_cast<unsigned char>(c)) || c == ':')) return false;
    }
    return true;
}

pid_t endpointPid(const std::string& endpoint) {
    // "hwbinder:<pid>:<random>"
    if (!isValidEndpoint(endpoint)) return 0;
    const size_t start = strlen(kEndpointPrefix);
    const size_t colon = endpoint.find(':', start);
    if (colon == std::string::npos || colon == start || colon - start > 9) return 0;
    pid_t pid = 0;
    for (size_t i = start; i < colon; ++i) {
        if (!isdigit(static_cast<unsigned char>(endpoint[i]))) return 0;
        pid = pid * 10 + (endpoint[i] - '0');
    }
    return pid;
}

status_t connectEndpoint(const std::string& endpoint, unique_fd* fd, bool wait) {
    if (!isValidEndpoint(endpoint)) return BAD_VALUE;
    unique_fd s(socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | (wait ? 0 : SOCK_NONBLOCK), 0));
    if (s < 0) return -errno;
    sockaddr_un addr;
    socklen_t len = makeAddress(endpoint, &addr);
    int r;
    do {
        r = connect(s, reinterpret_cast<sockaddr*>(&addr), len);
    } while (r < 0 && errno == EINTR);
    if (r < 0) {
        // A listener whose backlog is full refuses a connection that may not wait.
        if (errno == EAGAIN) return WOULD_BLOCK;
        return (errno == ECONNREFUSED || errno == ENOENT) ? DEAD_OBJECT : -errno;
    }
    // Abstract names can be bound by anyone: the name's pid must be the listener's.
    ucred cred{};
    socklen_t credLen = sizeof(cred);
    if (getsockopt(s, SOL_SOCKET, SO_PEERCRED, &cred, &credLen) != 0) return -errno;
    if (cred.pid != endpointPid(endpoint)) {
        LOG(WARNING) << "refusing endpoint " << endpoint << ": its listener is pid " << cred.pid;
        return PERMISSION_DENIED;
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
        // Non-blocking: the poll loop accepts only when a connection is there.
        unique_fd s(socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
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

namespace {

// Puts |fds| (none is fine) beside |msg|, in |control|.
void attachFds(const std::vector<int>& fds, char* control, msghdr* msg) {
    if (fds.empty()) return;
    msg->msg_control = control;
    msg->msg_controllen = CMSG_SPACE(sizeof(int) * fds.size());
    cmsghdr* c = CMSG_FIRSTHDR(msg);
    c->cmsg_level = SOL_SOCKET;
    c->cmsg_type = SCM_RIGHTS;
    c->cmsg_len = CMSG_LEN(sizeof(int) * fds.size());
    memcpy(CMSG_DATA(c), fds.data(), sizeof(int) * fds.size());
}

// Fills |msg| for a message: the header, the body's pieces, and the descriptors in |control|.
void buildMessage(MessageHeader* header, const MessageBody& body, const std::vector<int>& fds,
                  iovec iov[1 + Parcel::kMaxSegments], char* control, msghdr* msg) {
    iov[0] = {header, sizeof(*header)};
    std::copy(body.pieces, body.pieces + body.count, iov + 1);
    *msg = msghdr{};
    msg->msg_iov = iov;
    msg->msg_iovlen = 1 + body.count;
    attachFds(fds, control, msg);
}

void skipSent(msghdr* msg, size_t sent) {
    // Descriptors went with the first part; the rest goes without them.
    msg->msg_control = nullptr;
    msg->msg_controllen = 0;
    while (sent > 0 && msg->msg_iovlen > 0) {
        if (sent >= msg->msg_iov[0].iov_len) {
            sent -= msg->msg_iov[0].iov_len;
            msg->msg_iov++;
            msg->msg_iovlen--;
        } else {
            msg->msg_iov[0].iov_base = static_cast<uint8_t*>(msg->msg_iov[0].iov_base) + sent;
            msg->msg_iov[0].iov_len -= sent;
            sent = 0;
        }
    }
}

status_t sendError(int err) {
    return (err == EPIPE || err == ECONNRESET) ? DEAD_OBJECT : -err;
}

// Sends |msg| until |total| bytes have gone, counting them in |*sent|. With MSG_DONTWAIT in
// |flags|, a socket that takes no more for now ends it early, with OK.
status_t sendRest(int fd, msghdr* msg, size_t total, int flags, size_t* sent) {
    while (*sent < total) {
        ssize_t n = sendmsg(fd, msg, MSG_NOSIGNAL | flags);
        if (n < 0) {
            if (errno == EINTR) continue;
            if ((flags & MSG_DONTWAIT) && (errno == EAGAIN || errno == EWOULDBLOCK)) return OK;
            return sendError(errno);
        }
        *sent += static_cast<size_t>(n);
        skipSent(msg, static_cast<size_t>(n));
    }
    return OK;
}

MessageHeader makeHeader(MessageKind kind, uint64_t objectId, uint32_t code, uint32_t flags,
                         size_t dataSize, size_t fdCount) {
    return MessageHeader{kMessageMagic,
                         static_cast<uint32_t>(kind),
                         objectId,
                         code,
                         flags,
                         static_cast<uint32_t>(dataSize),
                         static_cast<uint32_t>(fdCount)};
}

// Keeps what did not go of a message: the header's and the body's bytes past |sent| and, when
// nothing went yet, duplicates of the descriptors (they are borrowed from the caller's parcel).
status_t keepUnsent(const MessageHeader& header, const MessageBody& body,
                    const std::vector<int>& fds, size_t sent, PendingMessage* pending) {
    const size_t total = sizeof(header) + body.size;
    pending->bytes.resize(total - sent);
    pending->sent = 0;
    pending->fds.clear();
    uint8_t* out = pending->bytes.data();
    size_t skip = sent;
    for (size_t i = 0; i < 1 + body.count; ++i) {
        const iovec whole = i == 0 ? iovec{const_cast<MessageHeader*>(&header), sizeof(header)}
                                   : body.pieces[i - 1];
        const auto* piece = static_cast<const uint8_t*>(whole.iov_base);
        size_t length = whole.iov_len;
        if (skip >= length) {
            skip -= length;
            continue;
        }
        memcpy(out, piece + skip, length - skip);
        out += length - skip;
        skip = 0;
    }
    if (sent == 0) {
        for (int f : fds) {
            unique_fd copy(fcntl(f, F_DUPFD_CLOEXEC, 0));
            if (copy < 0) return -errno;
            pending->fds.push_back(std::move(copy));
        }
    }
    return OK;
}

}  // namespace

MessageBody::MessageBody(const uint8_t* data, size_t dataSize) {
    if (dataSize == 0) return;
    pieces[0] = iovec{const_cast<uint8_t*>(data), dataSize};
    count = 1;
    size = dataSize;
}

MessageBody::MessageBody(const Parcel* parcel) {
    if (parcel == nullptr) return;
    count = parcel->segments(pieces);
    size = parcel->dataSize();
}

status_t sendMessage(int fd, MessageKind kind, uint64_t objectId, uint32_t code, uint32_t flags,
                     const MessageBody& body, const std::vector<int>& fds) {
    if (body.size > Parcel::kMaxDataSize || fds.size() > Parcel::kMaxFds) return BAD_VALUE;
    MessageHeader header = makeHeader(kind, objectId, code, flags, body.size, fds.size());
    iovec iov[1 + Parcel::kMaxSegments];
    alignas(cmsghdr) char control[CMSG_SPACE(sizeof(int) * Parcel::kMaxFds)];
    msghdr msg;
    buildMessage(&header, body, fds, iov, control, &msg);
    size_t sent = 0;
    return sendRest(fd, &msg, sizeof(header) + body.size, 0, &sent);
}

status_t sendMessageNow(int fd, MessageKind kind, uint64_t objectId, uint32_t code, uint32_t flags,
                        const MessageBody& body, const std::vector<int>& fds,
                        PendingMessage* pending) {
    if (body.size > Parcel::kMaxDataSize || fds.size() > Parcel::kMaxFds) return BAD_VALUE;
    MessageHeader header = makeHeader(kind, objectId, code, flags, body.size, fds.size());
    iovec iov[1 + Parcel::kMaxSegments];
    alignas(cmsghdr) char control[CMSG_SPACE(sizeof(int) * Parcel::kMaxFds)];
    msghdr msg;
    buildMessage(&header, body, fds, iov, control, &msg);
    const size_t total = sizeof(header) + body.size;
    size_t sent = 0;
    status_t err = sendRest(fd, &msg, total, MSG_DONTWAIT, &sent);
    if (err != OK) return err;
    if (sent == total) return OK;
    err = keepUnsent(header, body, fds, sent, pending);
    return err == OK ? WOULD_BLOCK : err;
}

status_t queueMessage(MessageKind kind, uint64_t objectId, uint32_t code, uint32_t flags,
                      const MessageBody& body, const std::vector<int>& fds,
                      PendingMessage* pending) {
    if (body.size > Parcel::kMaxDataSize || fds.size() > Parcel::kMaxFds) return BAD_VALUE;
    const MessageHeader header = makeHeader(kind, objectId, code, flags, body.size, fds.size());
    return keepUnsent(header, body, fds, 0, pending);
}

status_t sendPending(int fd, PendingMessage* pending) {
    std::vector<int> fds;
    for (const auto& f : pending->fds) fds.push_back(f.get());
    alignas(cmsghdr) char control[CMSG_SPACE(sizeof(int) * Parcel::kMaxFds)];
    while (pending->remaining() > 0) {
        iovec iov{pending->bytes.data() + pending->sent, pending->remaining()};
        msghdr msg{};
        msg.msg_iov = &iov;
        msg.msg_iovlen = 1;
        attachFds(fds, control, &msg);
        ssize_t n = sendmsg(fd, &msg, MSG_NOSIGNAL | MSG_DONTWAIT);
        if (n < 0) {
            if (errno == EINTR) continue;
            if (errno == EAGAIN || errno == EWOULDBLOCK) return WOULD_BLOCK;
            return sendError(errno);
        }
        pending->sent += static_cast<size_t>(n);
        if (n > 0 && !fds.empty()) {
            fds.clear();
            pending->fds.clear();
        }
    }
    return OK;
}

// ---- MessageReader ---------------------------------------------------------------------------

status_t MessageReader::readOnce(int fd, bool wait, uint8_t* scratch) {
    // The rest of a large message goes straight into its buffer: its bytes are copied once.
    const bool direct =
            mHeaderGot == sizeof(MessageHeader) && mData.size() - mDataGot >= kScratchSize;
    iovec iov = direct ? iovec{mData.data() + mDataGot, mData.size() - mDataGot}
                       : iovec{scratch, kScratchSize};
    alignas(cmsghdr) char control[CMSG_SPACE(sizeof(int) * Parcel::kMaxFds)];
    msghdr msg{};
    msg.msg_iov = &iov;
    msg.msg_iovlen = 1;
    msg.msg_control = control;
    msg.msg_controllen = sizeof(control);
    ssize_t n;
    do {
        n = recvmsg(fd, &msg, MSG_CMSG_CLOEXEC | (wait ? 0 : MSG_DONTWAIT));
    } while (n < 0 && errno == EINTR);
    if (n < 0) {
        if (errno == EAGAIN || errno == EWOULDBLOCK) return WOULD_BLOCK;
        return errno == ECONNRESET ? DEAD_OBJECT : -errno;
    }
    collectFds(&msg, &mFds);
    if ((msg.msg_flags & MSG_CTRUNC) || mFds.size() > Parcel::kMaxFds) return BAD_VALUE;
    if (n == 0) return DEAD_OBJECT;
    if (direct) {
        mDataGot += static_cast<size_t>(n);
        return finishIfComplete();
    }
    return consume(scratch, static_cast<size_t>(n));
}

status_t MessageReader::consume(const uint8_t* bytes, size_t size) {
    while (size > 0) {
        if (mHeaderGot < sizeof(MessageHeader)) {
            size_t take = std::min(size, sizeof(MessageHeader) - mHeaderGot);
            memcpy(reinterpret_cast<uint8_t*>(&mHeader) + mHeaderGot, bytes, take);
            mHeaderGot += take;
            bytes += take;
            size -= take;
            if (mHeaderGot < sizeof(MessageHeader)) break;
            if (mHeader.magic != kMessageMagic || mHeader.dataSize > Parcel::kMaxDataSize ||
                mHeader.fdCount > Parcel::kMaxFds) {
                return BAD_VALUE;
            }
            // Reused storage, not zeroed: the reads below fill every byte of it.
            mData = ReceiveStorage::take(mHeader.dataSize);
            mDataGot = 0;
        }
        size_t take = std::min(size, mData.size() - mDataGot);
        if (take > 0) memcpy(mData.data() + mDataGot, bytes, take);
        mDataGot += take;
        bytes += take;
        size -= take;
        status_t err = finishIfComplete();
        if (err != OK) return err;
    }
    // Descriptors come with the first bytes of their message: any left over when no message is
    // under way were sent with a message that did not announce them.
    if (!midMessage() && !mFds.empty()) return BAD_VALUE;
    return OK;
}

status_t MessageReader::finishIfComplete() {
    if (mHeaderGot < sizeof(MessageHeader) || mDataGot < mData.size()) return OK;
    if (mFds.size() < mHeader.fdCount) return BAD_VALUE;
    Message message;
    message.header = mHeader;
    message.data = std::move(mData);
    message.fds.reserve(mHeader.fdCount);
    for (size_t i = 0; i < mHeader.fdCount; ++i) message.fds.push_back(std::move(mFds[i]));
    mFds.erase(mFds.begin(), mFds.begin() + mHeader.fdCount);
    mReady.push_back(std::move(message));
    mHeaderGot = 0;
    mData = ParcelBytes();
    mDataGot = 0;
    return OK;
}

size_t MessageReader::heldFdCount() const {
    size_t count = mFds.size();
    for (const Message& message : mReady) count += message.fds.size();
    return count;
}

size_t MessageReader::heldBytes() const {
    size_t bytes = mData.size();
    for (const Message& message : mReady) bytes += message.data.size();
    return bytes;
}

Message MessageReader::takeMessage() {
    Message message = std::move(mReady.front());
    mReady.pop_front();
    return message;
}

status_t receiveMessage(int fd, Message* message) {
    MessageReader reader;
    uint8_t scratch[MessageReader::kScratchSize];
    while (!reader.hasMessage()) {
        status_t err = reader.readOnce(fd, true /* wait */, scratch);
        if (err != OK) return err;
    }
    *message = reader.takeMessage();
    return OK;
}

}  // namespace hardware
}  // namespace android
