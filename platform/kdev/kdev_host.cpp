// Device access on a host: device nodes served by a simulated driver over a Unix-domain socket.

#include <android-base/cmsg.h>
#include <android-base/thread_annotations.h>
#include <android-base/unique_fd.h>
#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <string.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <map>
#include <memory>
#include <mutex>
#include <vector>

#include "kdev/HostDriver.h"
#include "kdev/HostTesting.h"
#include "kdev/HostWire.h"
#include "kdev/kdev.h"

namespace kdev {
namespace {

using wire::Reply;
using wire::Request;

// How a request's argument travels, by request code; a new driver request adds one line. What
// goes back into the caller's memory is the size the request code declares, zero-filled past what
// the driver wrote, as a driver that copies what its request declares does on the phone: a caller
// that passes less storage than that is caught here too.
//
// A record may hold a descriptor. The caller's descriptor (|fdIn|) travels beside the record as a
// passed descriptor, the driver's (|fdOut|) comes back the same way and is installed in this
// process, its number written into the record, as the kernel installs a descriptor it returns.
enum class ArgForm { kValue, kOut, kIn, kInOut };
constexpr int kNoFd = -1;
struct RequestForm {
    unsigned long request;
    ArgForm form;
    uint32_t size;      // bytes copied to (kOut), from (kIn) or both ways (kInOut)
    int fdIn = kNoFd;   // offset of a 32-bit descriptor the caller hands to the driver
    int fdOut = kNoFd;  // offset of a 32-bit descriptor the driver hands back
};
constexpr RequestForm kRequestForms[] = {
        {0x80085401, ArgForm::kOut, 8},    // state device: read state (a 32-bit state in 8 bytes)
        {0x40045402, ArgForm::kValue, 0},  // state device: set state (the value itself)
        {0x40045403, ArgForm::kValue, 0},  // state device: wait for state (the value itself)
        {0x80185409, ArgForm::kOut, 24},   // state device: read firmware version (24 bytes)
        {0x80085407, ArgForm::kOut, 8, kNoFd, 0},  // state device: the update buffer's descriptor
        {0x40085408, ArgForm::kIn, 96},            // state device: finalise an update (slot table)
        {0xc0044901, ArgForm::kIn, 4},             // ion: free {handle}
        {0xc0084902, ArgForm::kInOut, 8, kNoFd, 4},  // ion: map {handle, fd out}
        {0xc0084904, ArgForm::kInOut, 8, kNoFd, 4},  // ion: share {handle, fd out}
        {0xc0084905, ArgForm::kInOut, 8, 4, kNoFd},  // ion: import {handle out, fd in}
};

// Every size copied back is the one its request code declares.
constexpr bool OutputSizesAreDeclared() {
    for (const RequestForm& f : kRequestForms) {
        const bool out = f.form == ArgForm::kOut || f.form == ArgForm::kInOut;
        if (out && f.size != _IOC_SIZE(f.request)) return false;
    }
    return true;
}
static_assert(OutputSizesAreDeclared(), "an output's size differs from its request's");

const RequestForm* FindForm(unsigned long request) {
    for (const RequestForm& f : kRequestForms) {
        if (f.request == request) return &f;
    }
    return nullptr;
}

// One open descriptor of a simulated node. The descriptor is the connected socket itself.
struct Node {
    explicit Node(int fd) : fd(fd), offset(0), seenChange(0), latestChange(0), gone(false) {}
    const int fd;
    std::mutex lock;  // one request at a time on a descriptor
    off_t offset GUARDED_BY(lock);
    uint64_t seenChange GUARDED_BY(lock);    // counter at the last open or read
    uint64_t latestChange GUARDED_BY(lock);  // newest counter the driver announced
    bool gone GUARDED_BY(lock);              // the driver went away
    // The driver's in-process endpoint, when it serves this descriptor on the calling thread.
    std::shared_ptr<driver::LocalState> local GUARDED_BY(lock);

    bool receivePacket(Reply* reply, std::vector<uint8_t>* data, bool wait,
                       android::base::unique_fd* passed = nullptr) REQUIRES(lock);
    int transact(Request request, const void* input, uint32_t inputSize, Reply* reply,
                 std::vector<uint8_t>* output, int passFd = -1,
                 android::base::unique_fd* received = nullptr) REQUIRES(lock);
};

std::mutex gNodesLock;
std::map<int, std::shared_ptr<Node>> gNodes GUARDED_BY(gNodesLock);

std::shared_ptr<Node> FindNode(int fd) {
    std::lock_guard<std::mutex> guard(gNodesLock);
    auto it = gNodes.find(fd);
    return it == gNodes.end() ? nullptr : it->second;
}

// Takes one packet from the driver into |reply| and |data|, and a descriptor passed with it into
// |passed| (closed when |passed| is null). Notifications update the node and are reported with
// kind kKindNotify. Without |wait|, only a packet already there is taken; none is kind 0. Returns
// false when the driver has gone. The caller holds the node's lock, so a packet polled for is
// still there when it is read.
bool Node::receivePacket(Reply* reply, std::vector<uint8_t>* data, bool wait,
                         android::base::unique_fd* passed) {
    if (!wait) {
        pollfd p{fd, POLLIN, 0};
        int ready;
        do {
            ready = ::poll(&p, 1, 0);
        } while (ready < 0 && errno == EINTR);
        if (ready <= 0) {
            reply->kind = 0;
            return true;
        }
    }
    uint8_t packet[sizeof(Reply) + wire::kMaxData];
    std::vector<android::base::unique_fd> fds;
    ssize_t n = android::base::ReceiveFileDescriptorVector(fd, packet, sizeof(packet), 1, &fds);
    if (n < static_cast<ssize_t>(sizeof(Reply))) {
        gone = true;
        return false;
    }
    memcpy(reply, packet, sizeof(Reply));
    size_t length = std::min<size_t>(reply->length, n - sizeof(Reply));
    if (data != nullptr) data->assign(packet + sizeof(Reply), packet + sizeof(Reply) + length);
    if (passed != nullptr && !fds.empty()) *passed = std::move(fds.front());
    latestChange = std::max(latestChange, reply->changeCount);
    return true;
}

// How long a driver takes at most to answer |request|: the wait for a state has the driver's
// own limit (5 s) before it fails with ETIMEDOUT; anything else is answered at once.
constexpr unsigned long kWaitStateRequest = 0x40045403;
constexpr std::chrono::milliseconds kWaitStateLimit(5000);
constexpr std::chrono::milliseconds kReplyLimit(2000);

std::chrono::milliseconds ReplyLimit(const Request& request) {
    if (request.op == wire::kOpIoctl && request.request == kWaitStateRequest) {
        return kWaitStateLimit + kReplyLimit;
    }
    return kReplyLimit;
}

// A driver's result as the caller gets it: >= 0, or a negative errno. A negative result that is no
// errno (the kernel's are below 4096) is a broken driver's, and reads as EIO.
constexpr int kMaxErrno = 4095;
int DriverResult(int32_t result) {
    return result < -kMaxErrno ? -EIO : result;
}

// Sends |request| (with |input|, and |passFd| beside it when not negative) and waits for its
// reply; a descriptor the driver passes back lands in |received|. Returns the driver's result
// (>= 0 or -errno); -ENODEV when the driver has gone, -ETIMEDOUT when it does not answer in time.
int Node::transact(Request request, const void* input, uint32_t inputSize, Reply* reply,
                   std::vector<uint8_t>* output, int passFd, android::base::unique_fd* received) {
    if (gone) return -ENODEV;
    if (inputSize > wire::kMaxData) return -EINVAL;
    request.length = inputSize;
    uint8_t packet[sizeof(Request) + wire::kMaxData];
    memcpy(packet, &request, sizeof(Request));
    if (inputSize > 0) memcpy(packet + sizeof(Request), input, inputSize);
    const size_t length = sizeof(Request) + inputSize;
    const ssize_t sent = passFd >= 0
                                 ? android::base::SendFileDescriptors(fd, packet, length, passFd)
                                 : TEMP_FAILURE_RETRY(send(fd, packet, length, MSG_NOSIGNAL));
    if (sent < 0) {
        // A descriptor that cannot be passed is the caller's fault, not the driver's.
        if (passFd >= 0 && (errno == EBADF || errno == EINVAL)) return -EBADF;
        gone = true;
        return -ENODEV;
    }
    // A driver answers within its own limits; one that does not (a simulator stopped or hung) is
    // taken for gone, so a late reply is never read as the answer to a later request.
    const auto deadline = std::chrono::steady_clock::now() + ReplyLimit(request);
    for (;;) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                deadline - std::chrono::steady_clock::now());
        pollfd p{fd, POLLIN, 0};
        int ready = left.count() > 0 ? ::poll(&p, 1, static_cast<int>(left.count())) : 0;
        if (ready < 0 && errno == EINTR) continue;
        if (ready == 0) {
            gone = true;
            return -ETIMEDOUT;
        }
        if (!receivePacket(reply, output, true /* wait */, received)) return -ENODEV;
        if (reply->kind == wire::kKindReply) return DriverResult(reply->result);
    }
}

int Fail(int error) {
    errno = error;
    return -1;
}

std::mutex gPollFailuresLock;
int gPollFailureError GUARDED_BY(gPollFailuresLock) = 0;
int gPollFailures GUARDED_BY(gPollFailuresLock) = 0;

// Consumes one injected poll failure; its errno, or 0.
int TakePollFailure() {
    std::lock_guard<std::mutex> guard(gPollFailuresLock);
    if (gPollFailures <= 0) return 0;
    --gPollFailures;
    return gPollFailureError;
}

}  // namespace

namespace testing {

void FailPolls(int error, int count) {
    std::lock_guard<std::mutex> guard(gPollFailuresLock);
    gPollFailureError = error;
    gPollFailures = error > 0 ? count : 0;
}

}  // namespace testing

int open(const char* path, int flags) {
    struct stat st;
    if (path == nullptr) return Fail(EFAULT);
    if (::stat(path, &st) != 0 || !S_ISSOCK(st.st_mode)) return ::open(path, flags | O_CLOEXEC);

    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    if (strlen(path) >= sizeof(address.sun_path)) return Fail(ENAMETOOLONG);
    strcpy(address.sun_path, path);
    int fd = socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0);
    if (fd < 0) return -1;
    if (connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0) {
        int error = errno;
        ::close(fd);
        // A node whose driver is not there.
        return Fail(error == ECONNREFUSED ? ENXIO : error);
    }
    auto node = std::make_shared<Node>(fd);
    int result;
    {
        std::lock_guard<std::mutex> guard(node->lock);
        Request request{};
        request.op = wire::kOpOpen;
        request.arg = static_cast<uint64_t>(flags);
        Reply reply{};
        std::vector<uint8_t> output;
        result = node->transact(request, nullptr, 0, &reply, &output);
        node->seenChange = node->latestChange;
        if (result >= 0) node->local = driver::FindLocal(output);
    }
    if (result < 0) {
        ::close(fd);
        return Fail(result == -ENODEV ? ENXIO : -result);
    }
    std::lock_guard<std::mutex> guard(gNodesLock);
    gNodes[fd] = std::move(node);
    return fd;
}

int close(int fd) {
    {
        std::lock_guard<std::mutex> guard(gNodesLock);
        gNodes.erase(fd);
    }
    return ::close(fd);
}

int ioctl(int fd, unsigned long request, uintptr_t arg) {
    std::shared_ptr<Node> node = FindNode(fd);
    if (node == nullptr) return ::ioctl(fd, request, arg);
    const RequestForm* form = FindForm(request);
    if (form == nullptr) return Fail(ENOTTY);
    if (form->form != ArgForm::kValue && arg == 0) return Fail(EFAULT);

    Request wireRequest{};
    wireRequest.op = wire::kOpIoctl;
    wireRequest.request = request;
    wireRequest.arg = form->form == ArgForm::kValue ? arg : 0;
    const void* input = nullptr;
    uint32_t inputSize = 0;
    if (form->form == ArgForm::kIn || form->form == ArgForm::kInOut) {
        input = reinterpret_cast<const void*>(arg);
        inputSize = form->size;
    }
    int passFd = -1;
    if (form->fdIn != kNoFd) {
        memcpy(&passFd, reinterpret_cast<const uint8_t*>(arg) + form->fdIn, sizeof(passFd));
        if (passFd < 0) return Fail(EBADF);
    }
    std::lock_guard<std::mutex> guard(node->lock);
    Reply reply{};
    std::vector<uint8_t> output;
    android::base::unique_fd received;
    int result;
    if (node->gone) {
        result = -ENODEV;
    } else if (node->local != nullptr && form->fdIn == kNoFd && form->fdOut == kNoFd &&
               driver::CallLocal(*node->local, wireRequest, static_cast<const uint8_t*>(input),
                                 inputSize, &reply, &output)) {
        // Served on this thread by the driver in this process, as the kernel serves an ioctl.
        node->latestChange = std::max(node->latestChange, reply.changeCount);
        result = DriverResult(reply.result);
    } else {
        result = node->transact(wireRequest, input, inputSize, &reply, &output, passFd, &received);
    }
    if (result < 0) return Fail(-result);
    if (form->form == ArgForm::kOut || form->form == ArgForm::kInOut) {
        const size_t filled = std::min<size_t>(output.size(), form->size);
        if (filled > 0) memcpy(reinterpret_cast<void*>(arg), output.data(), filled);
        memset(reinterpret_cast<uint8_t*>(arg) + filled, 0, form->size - filled);
    }
    if (form->fdOut != kNoFd) {
        // The driver answered success with a descriptor; without one the request cannot be met.
        if (received.get() < 0) return Fail(EIO);
        int fd = received.release();
        memcpy(reinterpret_cast<uint8_t*>(arg) + form->fdOut, &fd, sizeof(fd));
    }
    return result;
}

ssize_t read(int fd, void* buffer, size_t count) {
    std::shared_ptr<Node> node = FindNode(fd);
    if (node == nullptr) return ::read(fd, buffer, count);
    if (buffer == nullptr && count > 0) return Fail(EFAULT);
    std::lock_guard<std::mutex> guard(node->lock);
    Request request{};
    request.op = wire::kOpRead;
    request.offset = node->offset;
    request.arg = std::min<size_t>(count, wire::kMaxData);
    Reply reply{};
    std::vector<uint8_t> output;
    int result = node->transact(request, nullptr, 0, &reply, &output);
    if (result < 0) return Fail(-result);
    size_t n = std::min(output.size(), count);
    if (n > 0) memcpy(buffer, output.data(), n);
    node->offset += n;
    // Reading an attribute acknowledges its changes so far.
    node->seenChange = reply.changeCount;
    return n;
}

off_t lseek(int fd, off_t offset, int whence) {
    std::shared_ptr<Node> node = FindNode(fd);
    if (node == nullptr) return ::lseek(fd, offset, whence);
    std::lock_guard<std::mutex> guard(node->lock);
    off_t target;
    switch (whence) {
        case SEEK_SET:
            target = offset;
            break;
        case SEEK_CUR:
            target = node->offset + offset;
            break;
        default:
            return Fail(EINVAL);
    }
    if (target < 0) return Fail(EINVAL);
    node->offset = target;
    return target;
}

int poll(struct pollfd* fds, nfds_t nfds, int timeoutMs) {
    if (nfds > 0 && fds == nullptr) return Fail(EFAULT);
    // Attribute semantics on simulated nodes: always readable and writable as asked; POLLERR (and
    // POLLPRI when asked for) while a change has not been read. The socket itself is polled for
    // the driver's change notifications.
    constexpr short kAlwaysReady = POLLIN | POLLRDNORM | POLLOUT | POLLWRNORM;
    std::vector<std::shared_ptr<Node>> nodes(nfds);
    bool anyNode = false;
    for (nfds_t i = 0; i < nfds; ++i) {
        if (fds[i].fd >= 0) nodes[i] = FindNode(fds[i].fd);
        anyNode = anyNode || nodes[i] != nullptr;
    }
    if (!anyNode) return ::poll(fds, nfds, timeoutMs);
    if (int error = TakePollFailure()) return Fail(error);

    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    std::vector<pollfd> system(fds, fds + nfds);
    for (;;) {
        int ready = 0;
        bool nodeReady = false;
        for (nfds_t i = 0; i < nfds; ++i) {
            if (nodes[i] == nullptr) continue;
            std::lock_guard<std::mutex> guard(nodes[i]->lock);
            Reply reply{};
            // Take in the notifications that arrived.
            while (!nodes[i]->gone && nodes[i]->receivePacket(&reply, nullptr, false /* wait */) &&
                   reply.kind != 0) {
            }
            short revents = fds[i].events & kAlwaysReady;
            if (nodes[i]->latestChange != nodes[i]->seenChange) {
                revents |= POLLERR | (fds[i].events & POLLPRI);
            }
            fds[i].revents = revents;
            nodeReady = nodeReady || revents != 0;
            // A driver that went away sends nothing more; its descriptor is left out.
            system[i].fd = nodes[i]->gone ? -1 : fds[i].fd;
            system[i].events = POLLIN;
        }
        int waitMs = timeoutMs;
        if (nodeReady) {
            waitMs = 0;
        } else if (timeoutMs > 0) {
            auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                    deadline - std::chrono::steady_clock::now());
            waitMs = std::max<int>(0, left.count());
        }
        int n = ::poll(system.data(), nfds, waitMs);
        if (n < 0) return -1;
        bool nodeSignalled = false;
        for (nfds_t i = 0; i < nfds; ++i) {
            if (nodes[i] == nullptr) {
                fds[i].revents = system[i].revents;
            } else if (system[i].revents != 0) {
                nodeSignalled = true;
            }
        }
        for (nfds_t i = 0; i < nfds; ++i) ready += fds[i].revents != 0;
        if (ready > 0) return ready;
        if (nodeSignalled) continue;  // notifications to take in; look again
        if (n == 0 && waitMs == timeoutMs && timeoutMs >= 0) return 0;
        if (timeoutMs >= 0 && std::chrono::steady_clock::now() >= deadline) return 0;
    }
}

int stat(const char* path, struct stat* st) {
    return ::stat(path, st);
}

}  // namespace kdev
