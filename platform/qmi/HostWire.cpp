#include "qmi/HostWire.h"

#include <android-base/stringprintf.h>
#include <android-base/unique_fd.h>
#include <errno.h>
#include <poll.h>
#include <string.h>
#include <sys/socket.h>
#include <sys/uio.h>
#include <sys/un.h>

#include <chrono>

#include "platform/DevicePath.h"

namespace qmi_host {

std::string ServicePath(uint32_t serviceId, uint32_t instance) {
    return platform::DevicePath(
            android::base::StringPrintf("/dev/qmi/service-%u.%u", serviceId, instance));
}

int ConnectService(uint32_t serviceId, uint32_t instance) {
    std::string path = ServicePath(serviceId, instance);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    if (path.size() >= sizeof(address.sun_path)) return -ENAMETOOLONG;
    memcpy(address.sun_path, path.c_str(), path.size() + 1);
    android::base::unique_fd fd(socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0));
    if (fd < 0) return -errno;
    if (connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0) return -errno;
    return fd.release();
}

int SendPacket(int fd, const Header& header, const void* payload, int timeoutMs) {
    iovec parts[2] = {{const_cast<Header*>(&header), sizeof(header)},
                      {const_cast<void*>(payload), header.length}};
    msghdr message{};
    message.msg_iov = parts;
    message.msg_iovlen = header.length > 0 ? 2 : 1;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (true) {
        ssize_t sent = sendmsg(fd, &message, MSG_NOSIGNAL | MSG_DONTWAIT);
        if (sent >= 0) return 0;
        if (errno == EINTR) continue;
        if (errno != EAGAIN) return -errno;
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) return -ETIMEDOUT;
        pollfd waitFor{fd, POLLOUT, 0};
        poll(&waitFor, 1, static_cast<int>(left.count()) + 1);
    }
}

}  // namespace qmi_host
