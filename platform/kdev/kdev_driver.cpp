// The driver's side of the host device-node protocol.

#include <android-base/cmsg.h>
#include <android-base/thread_annotations.h>
#include <errno.h>
#include <string.h>
#include <sys/socket.h>
#include <sys/uio.h>
#include <unistd.h>

#include <algorithm>
#include <condition_variable>
#include <map>
#include <mutex>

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

struct LocalState {
    explicit LocalState(LocalServe serve)
        : serve(std::move(serve)), id(0), calls(0), withdrawn(false) {}
    const LocalServe serve;
    uint64_t id;
    std::mutex lock;
    std::condition_variable idle;
    int calls GUARDED_BY(lock);  // calls in progress
    bool withdrawn GUARDED_BY(lock);
};

namespace {

// What a token holds: the process and the endpoint's number in it.
struct Token {
    int32_t pid;
    uint32_t reserved;
    uint64_t id;
};

std::mutex gLocalsLock;
std::map<uint64_t, std::weak_ptr<LocalState>> gLocals GUARDED_BY(gLocalsLock);
uint64_t gNextLocal GUARDED_BY(gLocalsLock) = 1;

}  // namespace

LocalEndpoint::LocalEndpoint(LocalServe serve)
    : mState(std::make_shared<LocalState>(std::move(serve))) {
    std::lock_guard<std::mutex> guard(gLocalsLock);
    mState->id = gNextLocal++;
    gLocals[mState->id] = mState;
}

LocalEndpoint::~LocalEndpoint() {
    {
        std::lock_guard<std::mutex> guard(gLocalsLock);
        gLocals.erase(mState->id);
    }
    std::unique_lock<std::mutex> lock(mState->lock);
    mState->withdrawn = true;
    mState->idle.wait(lock, [this]() NO_THREAD_SAFETY_ANALYSIS { return mState->calls == 0; });
}

std::vector<uint8_t> LocalEndpoint::token() const {
    Token token{getpid(), 0, mState->id};
    const auto* bytes = reinterpret_cast<const uint8_t*>(&token);
    return std::vector<uint8_t>(bytes, bytes + sizeof(token));
}

std::shared_ptr<LocalState> FindLocal(const std::vector<uint8_t>& data) {
    Token token;
    if (data.size() != sizeof(token)) return nullptr;
    memcpy(&token, data.data(), sizeof(token));
    if (token.pid != getpid()) return nullptr;
    std::lock_guard<std::mutex> guard(gLocalsLock);
    auto it = gLocals.find(token.id);
    return it == gLocals.end() ? nullptr : it->second.lock();
}

bool CallLocal(LocalState& local, const wire::Request& request, const uint8_t* input,
               uint32_t inputSize, wire::Reply* reply, std::vector<uint8_t>* output) {
    {
        std::lock_guard<std::mutex> guard(local.lock);
        if (local.withdrawn) return false;
        ++local.calls;
    }
    const bool served = local.serve(request, input, inputSize, reply, output);
    bool last;
    {
        std::lock_guard<std::mutex> guard(local.lock);
        last = --local.calls == 0 && local.withdrawn;
    }
    if (last) local.idle.notify_all();
    return served;
}

}  // namespace kdev::driver
