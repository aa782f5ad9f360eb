#define LOG_TAG "qmi_host"

#include "qmi/HostService.h"

#include <android-base/logging.h>
#include <errno.h>
#include <poll.h>
#include <string.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <filesystem>

#include "qmi/HostWire.h"

namespace qmi_host {

namespace {
constexpr int kSendTimeoutMs = 1000;
}

Service::Service(qmi_idl_service_object_type service, uint32_t instance, Handler handler)
    : mService(service), mInstance(instance), mHandler(std::move(handler)) {}

Service::~Service() {
    stop();
}

int Service::start() {
    std::lock_guard<std::mutex> guard(mLock);
    if (mListener.ok()) return -EALREADY;
    std::string path = ServicePath(mService->service_id, mInstance);
    std::error_code ignored;
    std::filesystem::create_directories(std::filesystem::path(path).parent_path(), ignored);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    if (path.size() >= sizeof(address.sun_path)) return -ENAMETOOLONG;
    memcpy(address.sun_path, path.c_str(), path.size() + 1);
    android::base::unique_fd listener(socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0));
    if (!listener.ok()) return -errno;
    unlink(path.c_str());  // left by a simulator that was killed
    if (bind(listener.get(), reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0 ||
        listen(listener.get(), 16) != 0) {
        return -errno;
    }
    android::base::unique_fd wake(eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK));
    if (!wake.ok()) return -errno;
    mListener = std::move(listener);
    mWake = std::move(wake);
    mStopping = false;
    mThread = std::thread(&Service::serve, this);
    return 0;
}

void Service::stop() {
    std::thread thread;
    {
        std::lock_guard<std::mutex> guard(mLock);
        if (!mListener.ok()) return;
        mStopping = true;
        uint64_t one = 1;
        (void)!write(mWake.get(), &one, sizeof(one));
        thread = std::move(mThread);
    }
    thread.join();
    std::lock_guard<std::mutex> guard(mLock);
    unlink(ServicePath(mService->service_id, mInstance).c_str());
    mListener.reset();
    mWake.reset();
    for (auto& [id, peer] : mPeers) shutdown(peer->fd.get(), SHUT_RDWR);
    mPeers.clear();
}

bool Service::running() const {
    std::lock_guard<std::mutex> guard(mLock);
    return mListener.ok();
}

void Service::dropClients() {
    std::lock_guard<std::mutex> guard(mLock);
    for (auto& [id, peer] : mPeers) shutdown(peer->fd.get(), SHUT_RDWR);
}

std::vector<uint64_t> Service::clients() const {
    std::lock_guard<std::mutex> guard(mLock);
    std::vector<uint64_t> ids;
    for (auto& [id, peer] : mPeers) ids.push_back(id);
    return ids;
}

uint64_t Service::badRequests() const {
    std::lock_guard<std::mutex> guard(mLock);
    return mBadRequests;
}

bool Service::encodeIndication(uint16_t messageId, const void* cStruct, size_t size,
                               Indication* out) const {
    const qmi_idl_message_info* message =
            qmi_idl_find_message(mService, QMI_IDL_INDICATION, messageId);
    if (message == nullptr) return false;
    out->messageId = messageId;
    out->encoded.resize(message->max_encoded_len);
    uint32_t length = 0;
    if (qmi_idl_message_encode(mService, QMI_IDL_INDICATION, messageId, cStruct, size,
                               out->encoded.data(), out->encoded.size(), &length) != QMI_NO_ERR) {
        return false;
    }
    out->encoded.resize(length);
    return true;
}

int Service::sendIndication(uint64_t client, const Indication& indication) {
    std::shared_ptr<Peer> peer;
    {
        std::lock_guard<std::mutex> guard(mLock);
        auto it = mPeers.find(client);
        if (it == mPeers.end()) return -ENOENT;
        peer = it->second;
    }
    return send(peer, kKindIndication, 0, indication.messageId, indication.encoded.data(),
                indication.encoded.size());
}

int Service::send(const std::shared_ptr<Peer>& peer, uint32_t kind, uint32_t transaction,
                  uint16_t messageId, const void* bytes, uint32_t length) {
    if (length > kMaxMessage) return -EMSGSIZE;
    Header header{kind, transaction, messageId, length};
    std::lock_guard<std::mutex> guard(peer->sendLock);
    int result = SendPacket(peer->fd.get(), header, bytes, kSendTimeoutMs);
    if (result == -ETIMEDOUT) {
        LOG(WARNING) << "client " << peer->id << " does not read; dropping it";
        shutdown(peer->fd.get(), SHUT_RDWR);
    }
    return result;
}

void Service::serve() {
    std::vector<uint8_t> buffer(sizeof(Header) + kMaxMessage);
    while (true) {
        std::vector<pollfd> fds;
        std::vector<std::shared_ptr<Peer>> peers;
        {
            std::lock_guard<std::mutex> guard(mLock);
            if (mStopping) return;
            fds.push_back({mWake.get(), POLLIN, 0});
            fds.push_back({mListener.get(), POLLIN, 0});
            for (auto& [id, peer] : mPeers) {
                fds.push_back({peer->fd.get(), POLLIN, 0});
                peers.push_back(peer);
            }
        }
        if (poll(fds.data(), fds.size(), -1) < 0) {
            if (errno == EINTR) continue;
            PLOG(ERROR) << "poll";
            return;
        }
        if (fds[0].revents != 0) {
            uint64_t count;
            (void)!read(fds[0].fd, &count, sizeof(count));
            continue;  // stopping is seen at the top
        }
        if (fds[1].revents & POLLIN) {
            android::base::unique_fd fd(accept4(fds[1].fd, nullptr, nullptr, SOCK_CLOEXEC));
            if (fd.ok()) {
                auto peer = std::make_shared<Peer>();
                peer->fd = std::move(fd);
                std::lock_guard<std::mutex> guard(mLock);
                peer->id = mNextClient++;
                mPeers[peer->id] = peer;
            }
        }
        for (size_t i = 0; i < peers.size(); ++i) {
            if (fds[i + 2].revents == 0) continue;
            ssize_t n = recv(peers[i]->fd.get(), buffer.data(), buffer.size(), MSG_DONTWAIT);
            if (n < 0 && (errno == EAGAIN || errno == EINTR)) continue;
            if (n <= 0) {
                std::lock_guard<std::mutex> guard(mLock);
                mPeers.erase(peers[i]->id);
                continue;
            }
            serveRequest(peers[i], buffer.data(), n);
        }
    }
}

void Service::serveRequest(const std::shared_ptr<Peer>& peer, const uint8_t* packet, size_t size) {
    Header header;
    const qmi_idl_message_info* request = nullptr;
    const qmi_idl_message_info* response = nullptr;
    if (size >= sizeof(header)) {
        memcpy(&header, packet, sizeof(header));
        if (header.kind == kKindRequest && header.length == size - sizeof(header) &&
            header.messageId <= 0xffff) {
            request = qmi_idl_find_message(mService, QMI_IDL_REQUEST, header.messageId);
            response = qmi_idl_find_message(mService, QMI_IDL_RESPONSE, header.messageId);
        }
    }
    std::vector<uint8_t> decoded(request != nullptr ? std::max<uint32_t>(request->c_struct_size, 1)
                                                    : 1);
    if (request == nullptr || response == nullptr ||
        qmi_idl_message_decode(mService, QMI_IDL_REQUEST, header.messageId, packet + sizeof(header),
                               header.length, decoded.data(), decoded.size()) != QMI_NO_ERR) {
        LOG(WARNING) << "client " << peer->id << ": a request that does not decode";
        std::lock_guard<std::mutex> guard(mLock);
        ++mBadRequests;
        return;
    }
    std::vector<uint8_t> answer(std::max<uint32_t>(response->c_struct_size, 1), 0);
    std::vector<Indication> after;
    if (!mHandler(peer->id, header.messageId, decoded.data(), answer.data(), &after)) return;
    std::vector<uint8_t> encoded(response->max_encoded_len);
    uint32_t length = 0;
    if (qmi_idl_message_encode(mService, QMI_IDL_RESPONSE, header.messageId, answer.data(),
                               answer.size(), encoded.data(), encoded.size(),
                               &length) != QMI_NO_ERR) {
        LOG(ERROR) << "the response to message " << header.messageId << " does not encode";
        return;
    }
    if (send(peer, kKindResponse, header.transaction, header.messageId, encoded.data(), length) !=
        0) {
        return;
    }
    for (const Indication& indication : after) {
        if (send(peer, kKindIndication, 0, indication.messageId, indication.encoded.data(),
                 indication.encoded.size()) != 0) {
            return;
        }
    }
}

}  // namespace qmi_host
