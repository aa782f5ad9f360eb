// A channel whose far end sends arbitrary packets: an open reply of any kind and value, then
// messages with any header, payloads short of, at or past the largest one, packets too short for
// a header, and descriptors beside them. What the handlers receive is checked against a model of
// the framing (which packets are delivered, with which handler id, payload and error), and every
// descriptor that came with a packet must be closed once the channel is.

#include <android-base/unique_fd.h>
#include <errno.h>
#include <fcntl.h>
#include <fuzzer/FuzzedDataProvider.h>
#include <stdlib.h>
#include <string.h>
#include <sys/socket.h>
#include <testing/FuzzSupport.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <deque>
#include <filesystem>
#include <memory>
#include <mutex>
#include <vector>

#include "nimbo/Comm.h"
#include "nimbo/FunctionHandler.h"
#include "nimbo/HostWire.h"

using android::base::unique_fd;

namespace {

constexpr int kHandlers = 4;         // handler ids 0 to 3 are registered
constexpr int kSentinel = 0x5e5e5e;  // the last message of every input

struct Packet {
    std::vector<uint8_t> bytes;
    int fd = -1;  // passed beside the packet
};

struct Expected {
    int handlerId;
    std::vector<uint8_t> payload;
    int error;
};

// The far end: takes the channel's open and answers with the packets an input made. Its side
// stays open (a packet of no bytes must not read as the end).
fuzz_support::SeqpacketPeer* gChip;
// Destroyed after the channel, whose receiving thread calls them.
std::vector<std::unique_ptr<nimbo::FunctionHandler>> gHandlers;
std::unique_ptr<nimbo::Comm> gComm;

// What the handlers received, against what the model expects.
std::mutex gLock;
std::condition_variable gCond;
std::deque<Expected> gExpected;
bool gSentinelSeen = false;

void OnMessage(const nimbo::Message& message) {
    std::lock_guard<std::mutex> lock(gLock);
    if (gExpected.empty()) abort();  // a message the model does not deliver
    const Expected& e = gExpected.front();
    const auto* payload = static_cast<const uint8_t*>(message.getPayload());
    if (message.getHandlerId() != e.handlerId || message.getError() != e.error ||
        message.getPayloadSize() != e.payload.size() ||
        (message.getPayloadSize() > 0 &&
         memcmp(payload, e.payload.data(), e.payload.size()) != 0)) {
        abort();
    }
    if (e.handlerId == kSentinel) gSentinelSeen = true;
    gExpected.pop_front();
    gCond.notify_all();
}

// Sends |p| as one packet, its descriptor beside it.
void Send(int connection, const Packet& p) {
    iovec part{const_cast<uint8_t*>(p.bytes.data()), p.bytes.size()};
    msghdr message{};
    message.msg_iov = &part;
    message.msg_iovlen = 1;
    alignas(cmsghdr) char control[CMSG_SPACE(sizeof(int))] = {};
    if (p.fd >= 0) {
        message.msg_control = control;
        message.msg_controllen = sizeof(control);
        cmsghdr* cmsg = CMSG_FIRSTHDR(&message);
        cmsg->cmsg_level = SOL_SOCKET;
        cmsg->cmsg_type = SCM_RIGHTS;
        cmsg->cmsg_len = CMSG_LEN(sizeof(int));
        memcpy(CMSG_DATA(cmsg), &p.fd, sizeof(int));
    }
    // The channel closes at once when it refuses the open.
    if (sendmsg(connection, &message, MSG_NOSIGNAL) < 0 && errno != EPIPE && errno != ECONNRESET) {
        abort();
    }
    if (p.fd >= 0) close(p.fd);
}

Packet Header(const nimbo::wire::Header& header, const std::vector<uint8_t>& payload) {
    Packet p;
    p.bytes.resize(sizeof(header));
    memcpy(p.bytes.data(), &header, sizeof(header));
    p.bytes.insert(p.bytes.end(), payload.begin(), payload.end());
    return p;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    const std::string& root = fuzz_support::MakeDeviceRoot("nimbocomm-fuzz");
    std::filesystem::create_directories(root + "/dev");
    gChip = new fuzz_support::SeqpacketPeer(root + nimbo::wire::kSocketPath);
    fuzz_support::DropLogs();
    gComm = nimbo::Comm::Create(0);
    for (int id : {0, 1, 2, 3, kSentinel}) {
        gHandlers.push_back(std::make_unique<nimbo::FunctionHandler>(OnMessage));
        gComm->registerHandler(id, gHandlers.back().get());
    }
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* bytes, size_t size) {
    FuzzedDataProvider fdp(bytes, size);
    std::vector<Packet> packets;
    std::vector<unique_fd> readEnds;
    std::deque<Expected> expected;

    nimbo::wire::Header reply{};
    reply.kind = fdp.ConsumeIntegralInRange<int>(0, 7) == 0 ? fdp.ConsumeIntegral<uint32_t>()
                                                            : nimbo::wire::kKindOpenReply;
    reply.value = fdp.ConsumeIntegralInRange<int>(0, 7) == 0 ? fdp.ConsumeIntegral<int32_t>() : 0;
    const bool opens = reply.kind == nimbo::wire::kKindOpenReply && reply.value == 0;
    packets.push_back(Header(reply, fdp.ConsumeBytes<uint8_t>(fdp.ConsumeIntegralInRange(0, 2))));

    const size_t count = fdp.ConsumeIntegralInRange<size_t>(0, 8);
    for (size_t i = 0; i < count; ++i) {
        Packet p;
        if (fdp.ConsumeIntegralInRange<int>(0, 7) == 0) {
            p.bytes = fdp.ConsumeBytes<uint8_t>(
                    fdp.ConsumeIntegralInRange<size_t>(0, sizeof(nimbo::wire::Header) - 1));
        } else {
            nimbo::wire::Header h{};
            h.kind = fdp.ConsumeBool() ? nimbo::wire::kKindMessage
                                       : fdp.ConsumeIntegralInRange<uint32_t>(0, 4);
            h.handlerId = fdp.ConsumeIntegralInRange<int32_t>(-1, kHandlers);
            h.value = fdp.ConsumeIntegral<int32_t>();
            std::vector<uint8_t> payload =
                    fdp.ConsumeBytes<uint8_t>(fdp.ConsumeIntegralInRange<size_t>(0, 64));
            if (fdp.ConsumeIntegralInRange<int>(0, 15) == 0) {
                payload.resize(nimbo::wire::kMaxPayload + fdp.ConsumeIntegralInRange(-1, 1), 0x5a);
            }
            h.payloadSize = fdp.ConsumeBool() ? static_cast<uint32_t>(payload.size())
                                              : fdp.ConsumeIntegral<uint32_t>();
            h.bufferSize = fdp.ConsumeIntegral<uint64_t>();
            h.bufferOffset = fdp.ConsumeIntegral<int32_t>();
            h.hasBuffer = fdp.ConsumeIntegral<uint32_t>();
            p = Header(h, payload);
            if (h.kind == nimbo::wire::kKindMessage && h.handlerId >= 0 &&
                h.handlerId < kHandlers) {
                const size_t received = std::min<size_t>(payload.size(), nimbo::wire::kMaxPayload);
                const bool cut =
                        payload.size() > nimbo::wire::kMaxPayload || payload.size() < h.payloadSize;
                expected.push_back(
                        {h.handlerId,
                         std::vector<uint8_t>(payload.begin(), payload.begin() + received),
                         cut ? -EMSGSIZE : 0});
            }
        }
        if (fdp.ConsumeIntegralInRange<int>(0, 3) == 0) {
            int fds[2];
            if (pipe2(fds, O_CLOEXEC | O_NONBLOCK) != 0) abort();
            readEnds.emplace_back(fds[0]);
            p.fd = fds[1];
        }
        packets.push_back(std::move(p));
    }
    nimbo::wire::Header sentinel{};
    sentinel.kind = nimbo::wire::kKindMessage;
    sentinel.handlerId = kSentinel;
    packets.push_back(Header(sentinel, {}));
    expected.push_back({kSentinel, {}, 0});

    {
        std::lock_guard<std::mutex> lock(gLock);
        gExpected = std::move(expected);
        gSentinelSeen = false;
    }
    gChip->serveNext([packets = std::move(packets)](int connection) {
        char open[sizeof(nimbo::wire::Header)];
        recv(connection, open, sizeof(open), 0);
        for (const Packet& p : packets) Send(connection, p);
    });
    const int result = gComm->open(6, 2000);
    if (opens != (result == 0) || result > 0) abort();
    if (result == 0) {
        if (gComm->startReceiving() != 0) abort();
        std::unique_lock<std::mutex> lock(gLock);
        // Every message the model delivers arrives, in order, before the last one.
        if (!gCond.wait_for(lock, std::chrono::seconds(5), [] { return gSentinelSeen; }) ||
            !gExpected.empty()) {
            abort();
        }
    }
    gComm->close();
    gChip->waitServed();
    for (const unique_fd& r : readEnds) {
        // A descriptor that came with a packet stayed open.
        if (!fuzz_support::ClosedByAllWriters(r.get(), std::chrono::seconds(5))) abort();
    }
    return 0;
}
