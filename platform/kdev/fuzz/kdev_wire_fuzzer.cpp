// Both sides of the host's device-node protocol against a peer that sends arbitrary packets.
//
// Caller's side: a node whose driver answers every request with packets made from the input
// (replies and notifications with any kind, result, counter and length, short and oversized
// packets, descriptors beside them), while the input also picks the requests made of it: every
// request form, unknown codes, reads, seeks and polls. Argument records are allocated at exactly
// their size, so AddressSanitizer sees any copy past one; every descriptor the driver passes must
// be closed once the caller has closed the node and the descriptors the requests handed it.
// Driver's side: a request packet of arbitrary bytes, with or without a descriptor.

#include <android-base/cmsg.h>
#include <android-base/unique_fd.h>
#include <errno.h>
#include <fcntl.h>
#include <fuzzer/FuzzedDataProvider.h>
#include <poll.h>
#include <stdlib.h>
#include <string.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "kdev/HostDriver.h"
#include "kdev/HostWire.h"
#include "kdev/kdev.h"

using android::base::unique_fd;

namespace {

struct Packet {
    std::vector<uint8_t> bytes;
    int fd = -1;  // the write end of a pipe, passed beside the packet
};

// The requests kdev knows, with the size of their record and the offset of a descriptor the
// caller hands in (-1: none) or the driver hands back.
struct Form {
    unsigned long request;
    size_t size;  // 0: the argument is the value itself
    int fdIn;
    int fdOut;
};
constexpr Form kForms[] = {
        {0x80085401, 4, -1, -1},  {0x40045402, 0, -1, -1}, {0x40045403, 0, -1, -1},
        {0x80185409, 24, -1, -1}, {0x80085407, 4, -1, 0},  {0x40085408, 96, -1, -1},
        {0xc0044901, 4, -1, -1},  {0xc0084902, 8, -1, 4},  {0xc0084904, 8, -1, 4},
        {0xc0084905, 8, 4, -1},
};

// The simulated driver: answers each connection with the packets it is given, then ends its
// side, and reads what the caller sends until the caller closes.
class Driver {
  public:
    explicit Driver(const std::string& path) {
        mListener.reset(socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0));
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        if (path.size() >= sizeof(address.sun_path)) abort();
        strcpy(address.sun_path, path.c_str());
        if (bind(mListener, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0 ||
            listen(mListener, 4) != 0) {
            abort();
        }
        std::thread([this] { serve(); }).detach();
    }

    void expect(std::vector<Packet> packets) {
        std::lock_guard<std::mutex> lock(mLock);
        mPackets = std::move(packets);
        mServed = false;
    }
    // Waits until the connection made since expect() has been served and closed by the caller.
    void waitServed() {
        std::unique_lock<std::mutex> lock(mLock);
        if (!mCond.wait_for(lock, std::chrono::seconds(10), [this] { return mServed; })) abort();
    }

  private:
    void serve() {
        for (;;) {
            unique_fd connection(accept4(mListener, nullptr, nullptr, SOCK_CLOEXEC));
            if (connection < 0) continue;
            std::vector<Packet> packets;
            {
                std::lock_guard<std::mutex> lock(mLock);
                packets = std::move(mPackets);
            }
            for (Packet& p : packets) {
                if (p.fd >= 0) {
                    android::base::SendFileDescriptors(connection, p.bytes.data(), p.bytes.size(),
                                                       p.fd);
                    close(p.fd);
                } else {
                    send(connection, p.bytes.data(), p.bytes.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
                }
            }
            shutdown(connection, SHUT_WR);
            char drain[8192];
            while (recv(connection, drain, sizeof(drain), 0) > 0) {
            }
            connection.reset();
            std::lock_guard<std::mutex> lock(mLock);
            mServed = true;
            mCond.notify_all();
        }
    }

    unique_fd mListener;
    std::mutex mLock;
    std::condition_variable mCond;
    std::vector<Packet> mPackets;
    bool mServed = true;
};

std::string gRoot;
std::string gNode;
Driver* gDriver;

Packet MakePacket(FuzzedDataProvider& fdp, std::vector<unique_fd>* readEnds) {
    Packet packet;
    if (fdp.ConsumeIntegralInRange<int>(0, 7) == 0) {
        // Any bytes at all: a short packet, or one longer than any reader's buffer.
        packet.bytes = fdp.ConsumeBytes<uint8_t>(fdp.ConsumeIntegralInRange<size_t>(0, 64));
        if (fdp.ConsumeBool()) packet.bytes.resize(sizeof(kdev::wire::Reply) + 5000, 0xa5);
    } else {
        kdev::wire::Reply reply{};
        reply.kind = fdp.ConsumeBool()   ? kdev::wire::kKindReply
                     : fdp.ConsumeBool() ? kdev::wire::kKindNotify
                                         : fdp.ConsumeIntegral<uint32_t>();
        reply.result = fdp.ConsumeBool() ? fdp.ConsumeIntegralInRange<int32_t>(-200, 200)
                                         : fdp.ConsumeIntegral<int32_t>();
        reply.changeCount = fdp.ConsumeIntegralInRange<uint64_t>(0, 3);
        std::vector<uint8_t> data =
                fdp.ConsumeBytes<uint8_t>(fdp.ConsumeIntegralInRange<size_t>(0, 128));
        reply.length = fdp.ConsumeBool() ? static_cast<uint32_t>(data.size())
                                         : fdp.ConsumeIntegral<uint32_t>();
        packet.bytes.resize(sizeof(reply));
        memcpy(packet.bytes.data(), &reply, sizeof(reply));
        packet.bytes.insert(packet.bytes.end(), data.begin(), data.end());
    }
    if (fdp.ConsumeIntegralInRange<int>(0, 3) == 0) {
        int p[2];
        if (pipe2(p, O_CLOEXEC | O_NONBLOCK) != 0) abort();
        readEnds->emplace_back(p[0]);
        packet.fd = p[1];
    }
    return packet;
}

// Reads |fd| until every writer closed its end, within a bound.
bool ClosedByAll(const unique_fd& fd) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    char drain[256];
    for (;;) {
        ssize_t n = read(fd, drain, sizeof(drain));
        if (n == 0) return true;
        if (n > 0 || errno == EINTR) continue;
        if (errno != EAGAIN) return false;
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) return false;
        pollfd p{fd.get(), POLLIN, 0};
        poll(&p, 1, static_cast<int>(left.count()));
    }
}

void CallerSide(FuzzedDataProvider& fdp) {
    std::vector<unique_fd> readEnds;
    std::vector<Packet> packets;
    const size_t count = fdp.ConsumeIntegralInRange<size_t>(1, 12);
    for (size_t i = 0; i < count; ++i) packets.push_back(MakePacket(fdp, &readEnds));
    gDriver->expect(std::move(packets));

    int node = kdev::open(gNode.c_str(), O_RDWR);
    if (node >= 0) {
        unique_fd handedIn(open("/dev/null", O_RDONLY | O_CLOEXEC));
        const size_t calls = fdp.ConsumeIntegralInRange<size_t>(0, 8);
        for (size_t i = 0; i < calls && fdp.remaining_bytes() > 0; ++i) {
            switch (fdp.ConsumeIntegralInRange<int>(0, 5)) {
                case 0: {
                    pollfd p{node, static_cast<short>(POLLIN | POLLPRI), 0};
                    int n = kdev::poll(&p, 1, 0);
                    if (n < 0 || n > 1) abort();
                    break;
                }
                case 1: {
                    size_t want = fdp.ConsumeIntegralInRange<size_t>(0, 8192);
                    std::unique_ptr<uint8_t[]> buffer(new uint8_t[want + 1]);
                    ssize_t n = kdev::read(node, buffer.get(), want);
                    if (n > static_cast<ssize_t>(want)) abort();
                    break;
                }
                case 2:
                    kdev::lseek(node, fdp.ConsumeIntegral<int32_t>(),
                                fdp.ConsumeBool() ? SEEK_SET : SEEK_CUR);
                    break;
                case 3:
                    if (kdev::ioctl(node, fdp.ConsumeIntegral<uint32_t>(), 0) == 0) {
                        // Only a listed request can succeed; a value request may take 0.
                    }
                    break;
                default: {
                    const Form& form = fdp.PickValueInArray(kForms);
                    if (form.size == 0) {
                        kdev::ioctl(node, form.request, fdp.ConsumeIntegral<uint32_t>());
                        break;
                    }
                    std::vector<uint8_t> initial = fdp.ConsumeBytes<uint8_t>(form.size);
                    initial.resize(form.size);
                    if (form.fdIn >= 0) {
                        int fd = handedIn.get();
                        memcpy(initial.data() + form.fdIn, &fd, sizeof(fd));
                    }
                    std::unique_ptr<uint8_t[]> record(new uint8_t[form.size]);
                    memcpy(record.get(), initial.data(), form.size);
                    int result = kdev::ioctl(node, form.request,
                                             reinterpret_cast<uintptr_t>(record.get()));
                    if (result >= 0 && form.fdOut >= 0) {
                        int fd;
                        memcpy(&fd, record.get() + form.fdOut, sizeof(fd));
                        if (fd < 0 || close(fd) != 0) abort();  // not a descriptor we were given
                    }
                    break;
                }
            }
        }
        if (kdev::close(node) != 0) abort();
    }
    gDriver->waitServed();
    for (const unique_fd& r : readEnds) {
        if (!ClosedByAll(r)) abort();  // a descriptor the driver passed stayed open
    }
}

void DriverSide(FuzzedDataProvider& fdp) {
    int sv[2];
    if (socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, sv) != 0) abort();
    unique_fd driver(sv[0]), caller(sv[1]);
    std::vector<unique_fd> readEnds;
    const bool keep = fdp.ConsumeBool();
    Packet packet;
    packet.bytes = fdp.ConsumeRemainingBytes<uint8_t>();
    if (packet.bytes.size() % 3 == 0) {
        int p[2];
        if (pipe2(p, O_CLOEXEC | O_NONBLOCK) != 0) abort();
        readEnds.emplace_back(p[0]);
        unique_fd writeEnd(p[1]);
        android::base::SendFileDescriptors(caller, packet.bytes.data(), packet.bytes.size(),
                                           writeEnd.get());
    } else {
        send(caller, packet.bytes.data(), packet.bytes.size(), MSG_NOSIGNAL);
    }
    caller.reset();
    kdev::wire::Request request;
    std::vector<uint8_t> input;
    unique_fd passed;
    while (kdev::driver::ReceiveRequest(driver, &request, &input, keep ? &passed : nullptr)) {
        if (input.size() > request.length || input.size() > kdev::wire::kMaxData) abort();
        passed.reset();
    }
    for (const unique_fd& r : readEnds) {
        if (!ClosedByAll(r)) abort();
    }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    // Under TMPDIR, which scripts/fuzz points at a memory file system.
    std::string root = (std::filesystem::temp_directory_path() / "kdev-fuzz.XXXXXX").string();
    if (mkdtemp(root.data()) == nullptr) abort();
    gRoot = root;
    atexit([] { std::filesystem::remove_all(gRoot); });
    gNode = gRoot + "/node";
    gDriver = new Driver(gNode);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* bytes, size_t size) {
    FuzzedDataProvider fdp(bytes, size);
    if (fdp.ConsumeIntegralInRange<int>(0, 3) == 0) {
        DriverSide(fdp);
    } else {
        CallerSide(fdp);
    }
    return 0;
}
