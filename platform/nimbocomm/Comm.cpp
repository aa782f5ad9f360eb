#define LOG_TAG "nimbocomm"

#include "nimbo/Comm.h"

#include <android-base/logging.h>
#include <android-base/unique_fd.h>
#include <errno.h>
#include <poll.h>
#include <pthread.h>
#include <string.h>
#include <sys/socket.h>
#include <sys/un.h>

#include <atomic>
#include <exception>
#include <vector>

#include "nimbo/HostWire.h"
#include "platform/DevicePath.h"

namespace nimbo {

using android::base::unique_fd;

struct Comm::Connection {
    explicit Connection(unique_fd socket) : fd(std::move(socket)) {}
    const unique_fd fd;
    std::atomic<bool> alive{true};
    bool closed = false;  // guarded by Comm::mLock
    std::atomic<bool> receiving{false};
};

namespace {

// Waits until |fd| has any of |events|, at most |timeoutMs| (negative: no limit). Returns 0, or
// -ETIMEDOUT, or another negative errno.
int WaitFor(int fd, short events, int timeoutMs) {
    pollfd entry{fd, events, 0};
    int n;
    do {
        n = poll(&entry, 1, timeoutMs);
    } while (n < 0 && errno == EINTR);
    if (n < 0) return -errno;
    if (n == 0) return -ETIMEDOUT;
    return 0;
}

// Connects and asks for channel |channelId|; the answer is read by FinishConnect.
int BeginConnect(int channelId, unique_fd* out) {
    std::string path = platform::DevicePath(wire::kSocketPath);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    if (path.size() >= sizeof(address.sun_path)) return -ENAMETOOLONG;
    memcpy(address.sun_path, path.c_str(), path.size() + 1);
    unique_fd fd(socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0));
    if (fd < 0) return -errno;
    if (connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0) return -errno;

    wire::Header open{};
    open.kind = wire::kKindOpen;
    open.value = channelId;
    int result = wire::SendPacket(fd, open, nullptr, 0, -1, 0);
    if (result != 0) return result;
    *out = std::move(fd);
    return 0;
}

// Waits at most |timeoutMs| for the answer to a BeginConnect.
int FinishConnect(const unique_fd& fd, int timeoutMs) {
    int result = WaitFor(fd, POLLIN, timeoutMs);
    if (result != 0) return result;
    wire::Header reply{};
    size_t payloadSize = 0;
    bool truncated = false;
    unique_fd ignored;
    ssize_t n = wire::ReceivePacket(fd, &reply, nullptr, 0, &payloadSize, &ignored, &truncated);
    if (n < 0) return static_cast<int>(n);
    if (n == 0) return -ECONNRESET;
    if (reply.kind != wire::kKindOpenReply) return -EPROTO;
    if (reply.value != 0) return reply.value < 0 ? reply.value : -EPROTO;
    return 0;
}

}  // namespace

std::unique_ptr<HardwareBuffer> HardwareBuffer::Create(int fd, unsigned long size, int offset) {
    return std::unique_ptr<HardwareBuffer>(new HardwareBuffer(fd, size, offset));
}

void FunctionHandler::OnReceive(std::unique_ptr<Message> message, Comm& /*comm*/) {
    mFunction(*message);  // throws std::bad_function_call when empty
}

std::unique_ptr<Comm> Comm::Create(Type type) {
    if (type != 0) return nullptr;
    return std::unique_ptr<Comm>(new Comm());
}

Comm::Comm() : mOpeningChannel(-1), mDispatching(false), mStopping(false) {}

Comm::~Comm() {
    std::thread receiver;
    {
        std::unique_lock<std::mutex> lock(mLock);
        finish(lock, takeConnectionLocked());
        mStopping = true;
        receiver = std::move(mReceiver);
    }
    mReceiverCond.notify_all();
    if (!receiver.joinable()) return;
    if (receiver.get_id() == std::this_thread::get_id()) {
        receiver.detach();  // destroyed from one of its own handlers
    } else {
        receiver.join();
    }
}

void Comm::finish(std::unique_lock<std::mutex>& lock, std::shared_ptr<Connection> connection) {
    if (connection == nullptr) return;
    connection->alive = false;
    connection->closed = true;
    // Wakes the receiving thread; the descriptor closes with the last reference.
    shutdown(connection->fd, SHUT_RDWR);
    if (mToReceive == connection) mToReceive.reset();
    if (mReceiver.joinable() && mReceiver.get_id() == std::this_thread::get_id()) return;
    // Messages already received are dropped once |closed| is set; only a handler in progress
    // needs waiting for.
    mReceiverCond.wait(lock,
                       [&]() REQUIRES(mLock) { return mReceiving != connection || !mDispatching; });
}

int Comm::beginOpen(int channelId) {
    {
        std::unique_lock<std::mutex> lock(mLock);
        android::base::ScopedLockAssertion locked(mLock);
        if (mConnection != nullptr && mConnection->alive) return -EISCONN;
        finish(lock, takeConnectionLocked());
        mOpening.reset();
    }
    unique_fd fd;
    int result = BeginConnect(channelId, &fd);
    if (result != 0) return result;
    std::lock_guard<std::mutex> guard(mLock);
    if (mConnection != nullptr) return -EISCONN;  // another thread got there first
    mOpening = std::move(fd);
    mOpeningChannel = channelId;
    return 0;
}

int Comm::open(int channelId, int timeoutMs) {
    unique_fd fd;
    {
        std::unique_lock<std::mutex> lock(mLock);
        android::base::ScopedLockAssertion locked(mLock);
        if (mConnection != nullptr && mConnection->alive) return -EISCONN;
        finish(lock, takeConnectionLocked());
        // An open begun for this channel is finished rather than asked for again.
        if (mOpening >= 0 && mOpeningChannel == channelId) fd = std::move(mOpening);
        mOpening.reset();
    }
    int result = fd >= 0 ? 0 : BeginConnect(channelId, &fd);
    if (result == 0) result = FinishConnect(fd, timeoutMs);
    if (result != 0) return result;
    std::lock_guard<std::mutex> guard(mLock);
    if (mConnection != nullptr) return -EISCONN;  // another thread got there first
    mConnection = std::make_shared<Connection>(std::move(fd));
    std::lock_guard<std::mutex> sendGuard(mSendLock);
    mSendConnection = mConnection;
    return 0;
}

bool Comm::isConnected() const {
    std::lock_guard<std::mutex> guard(mLock);
    if (mConnection == nullptr || !mConnection->alive) return false;
    // Notices a peer that went away even when nothing is received.
    pollfd entry{mConnection->fd.get(), 0, 0};
    if (poll(&entry, 1, 0) > 0 && (entry.revents & (POLLHUP | POLLERR)) != 0) {
        mConnection->alive = false;
        return false;
    }
    return true;
}

int Comm::startReceiving() {
    {
        std::lock_guard<std::mutex> guard(mLock);
        if (mConnection == nullptr || !mConnection->alive) return -ENOTCONN;
        if (mConnection->receiving.exchange(true)) return 0;
        if (!mReceiver.joinable()) {
            try {
                mReceiver = std::thread(&Comm::receiverMain, this);
            } catch (const std::system_error& e) {
                mConnection->receiving = false;
                LOG(ERROR) << "startReceiving: cannot create the receiving thread: " << e.what();
                return e.code().value() > 0 ? -e.code().value() : -EAGAIN;
            }
        }
        mToReceive = mConnection;
    }
    mReceiverCond.notify_all();
    return 0;
}

void Comm::receiverMain() {
    pthread_setname_np(pthread_self(), "channel receive");
    std::unique_lock<std::mutex> lock(mLock);
    android::base::ScopedLockAssertion locked(mLock);
    for (;;) {
        mReceiverCond.wait(lock,
                           [this]() REQUIRES(mLock) { return mStopping || mToReceive != nullptr; });
        if (mStopping) return;
        mReceiving = std::move(mToReceive);
        std::shared_ptr<Connection> connection = mReceiving;
        lock.unlock();
        receiveFrom(*connection);
        connection->alive = false;
        lock.lock();
        mReceiving.reset();
        mReceiverCond.notify_all();
    }
}

void Comm::registerHandler(int handlerId, FunctionHandler* handler) {
    std::lock_guard<std::mutex> guard(mHandlersLock);
    if (handler == nullptr) {
        mHandlers.erase(handlerId);
    } else {
        mHandlers[handlerId] = handler;
    }
}

int Comm::send(int handlerId, const void* payload, size_t payloadSize, HardwareBuffer* buffer,
               int timeoutMs) {
    if (payload == nullptr && payloadSize > 0) return -EINVAL;
    if (payloadSize > wire::kMaxPayload) return -EMSGSIZE;
    if (buffer != nullptr && buffer->getFd() < 0) return -EBADF;
    std::shared_ptr<Connection> connection;
    {
        // Not mLock, which the receiving thread takes around each message it delivers.
        std::lock_guard<std::mutex> guard(mSendLock);
        connection = mSendConnection;
    }
    if (connection == nullptr || !connection->alive) return -ENOTCONN;

    int flags = 0;
    if (timeoutMs >= 0) {
        int result = WaitFor(connection->fd, POLLOUT, timeoutMs);
        if (result != 0) return result;
        flags = MSG_DONTWAIT;
    }
    wire::Header header{};
    header.kind = wire::kKindMessage;
    header.handlerId = handlerId;
    if (buffer != nullptr) {
        header.bufferSize = buffer->getSize();
        header.bufferOffset = buffer->getOffset();
    }
    int result = wire::SendPacket(connection->fd, header, payload, payloadSize,
                                  buffer != nullptr ? buffer->getFd() : -1, flags);
    if (result == -EPIPE || result == -ECONNRESET) connection->alive = false;
    if (result == -EAGAIN) result = -ETIMEDOUT;
    return result;
}

int Comm::send(int handlerId, HardwareBuffer* buffer, int timeoutMs) {
    return send(handlerId, nullptr, 0, buffer, timeoutMs);
}

void Comm::close() {
    std::unique_lock<std::mutex> lock(mLock);
    android::base::ScopedLockAssertion locked(mLock);
    finish(lock, takeConnectionLocked());
    mOpening.reset();
}

std::shared_ptr<Comm::Connection> Comm::takeConnectionLocked() {
    std::lock_guard<std::mutex> sendGuard(mSendLock);
    mSendConnection.reset();
    return std::move(mConnection);
}

void Comm::receiveFrom(Connection& connection) {
    std::vector<uint8_t> buffer(wire::kMaxPayload);
    for (;;) {
        wire::Header header{};
        size_t payloadSize = 0;
        bool truncated = false;
        unique_fd bufferFd;
        ssize_t n = wire::ReceivePacket(connection.fd, &header, buffer.data(), buffer.size(),
                                        &payloadSize, &bufferFd, &truncated);
        if (n == -EBADMSG) continue;
        if (n <= 0) return;
        if (header.kind != wire::kKindMessage) continue;
        auto message = std::make_unique<Message>(
                header.handlerId,
                std::vector<uint8_t>(buffer.begin(), buffer.begin() + payloadSize),
                truncated ? -EMSGSIZE : 0);
        {
            std::lock_guard<std::mutex> guard(mLock);
            if (connection.closed) return;
            mDispatching = true;
        }
        dispatch(std::move(message));
        bool waited;
        {
            std::lock_guard<std::mutex> guard(mLock);
            mDispatching = false;
            waited = connection.closed;
        }
        if (waited) mReceiverCond.notify_all();
    }
}

void Comm::dispatch(std::unique_ptr<Message> message) {
    FunctionHandler* handler = nullptr;
    {
        std::lock_guard<std::mutex> guard(mHandlersLock);
        auto it = mHandlers.find(message->getHandlerId());
        if (it != mHandlers.end()) handler = it->second;
    }
    if (handler == nullptr) {
        LOG(DEBUG) << "dropped a message for handler id " << message->getHandlerId();
        return;
    }
    try {
        handler->OnReceive(std::move(message), *this);
    } catch (const std::exception& e) {
        // A faulty handler loses its message, not the channel.
        LOG(ERROR) << "a handler failed: " << e.what();
    }
}

}  // namespace nimbo
