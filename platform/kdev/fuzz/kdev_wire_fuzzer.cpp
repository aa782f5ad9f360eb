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
#include <testing/FuzzSupport.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <iterator>
#include <memory>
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
        {0x80085401, 8, -1, -1},  {0x40045402, 0, -1, -1}, {0x40045403, 0, -1, -1},
        {0x80185409, 24, -1, -1}, {0x80085407, 8, -1, 0},  {0x40085408, 96, -1, -1},
        {0xc0044901, 4, -1, -1},  {0xc0084902, 8, -1, 4},  {0xc0084904, 8, -1, 4},
        {0xc0084905, 8, 4, -1},
};

std::string gNode;
// The simulated driver: answers each connection with the packets an input made, then ends its
// side, so a caller waiting for more learns at once that the driver has gone.
fuzz_support::SeqpacketPeer* gDriver;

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

void CallerSide(FuzzedDataProvider& fdp) {
    std::vector<unique_fd> readEnds;
    std::vector<Packet> packets;
    const size_t count = fdp.ConsumeIntegralInRange<size_t>(1, 12);
    for (size_t i = 0; i < count; ++i) packets.push_back(MakePacket(fdp, &readEnds));
    gDriver->serveNext([packets = std::move(packets)](int connection) {
        for (const Packet& p : packets) {
            if (p.fd >= 0) {
                android::base::SendFileDescriptors(connection, p.bytes.data(), p.bytes.size(),
                                                   p.fd);
                close(p.fd);
            } else {
                send(connection, p.bytes.data(), p.bytes.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
            }
        }
        shutdown(connection, SHUT_WR);
    });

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
                case 3: {
                    // A request kdev does not know never reaches the driver.
                    const unsigned long code = fdp.ConsumeIntegral<uint32_t>();
                    const bool known =
                            std::any_of(std::begin(kForms), std::end(kForms),
                                        [&](const Form& f) { return f.request == code; });
                    if (!known && (kdev::ioctl(node, code, 0) != -1 || errno != ENOTTY)) abort();
                    break;
                }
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
        // A descriptor the driver passed stayed open.
        if (!fuzz_support::ClosedByAllWriters(r.get(), std::chrono::seconds(5))) abort();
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
        if (!fuzz_support::ClosedByAllWriters(r.get(), std::chrono::seconds(5))) abort();
    }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    gNode = fuzz_support::MakeDeviceRoot("kdev-fuzz") + "/node";
    gDriver = new fuzz_support::SeqpacketPeer(gNode);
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
