// The channel library against a far end that sends what the simulator never does.

#include "nimbo/Comm.h"

#include <android-base/unique_fd.h>
#include <gtest/gtest.h>
#include <string.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <testing/TempDeviceRoot.h>
#include <testing/WaitFor.h>

#include <atomic>
#include <thread>

#include "nimbo/FunctionHandler.h"
#include "nimbo/HostWire.h"

namespace {

using android::base::unique_fd;

void SendHeader(int fd, uint32_t kind, int32_t handlerId, const std::string& payload) {
    nimbo::wire::Header header{};
    header.kind = kind;
    header.handlerId = handlerId;
    header.payloadSize = static_cast<uint32_t>(payload.size());
    std::string packet(reinterpret_cast<const char*>(&header), sizeof(header));
    packet += payload;
    ASSERT_EQ(static_cast<ssize_t>(packet.size()),
              send(fd, packet.data(), packet.size(), MSG_NOSIGNAL));
}

// An empty packet reads like the end of the connection; while the far end is there it is a
// packet too short for a header, dropped like any other, and the channel carries on.
TEST(CommTest, EmptyPacketIsDroppedAndTheChannelCarriesOn) {
    testing_support::TempDeviceRoot root;
    root.makeDirs("/dev");
    unique_fd listener(socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0));
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    strncpy(address.sun_path, root.resolve(nimbo::wire::kSocketPath).c_str(),
            sizeof(address.sun_path) - 1);
    ASSERT_EQ(0, bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof(address)));
    ASSERT_EQ(0, listen(listener, 1));
    unique_fd chip;
    std::thread accepting([&] {
        chip.reset(accept4(listener, nullptr, nullptr, SOCK_CLOEXEC));
        char open[sizeof(nimbo::wire::Header)];
        recv(chip, open, sizeof(open), 0);
        SendHeader(chip, nimbo::wire::kKindOpenReply, 0, "");
    });
    std::unique_ptr<nimbo::Comm> comm = nimbo::Comm::Create(0);
    std::atomic<int> received{0};
    nimbo::FunctionHandler handler([&](const nimbo::Message& m) {
        if (m.getPayloadSize() == 5 && memcmp(m.getPayload(), "after", 5) == 0) received++;
    });
    comm->registerHandler(1, &handler);
    ASSERT_EQ(0, comm->open(6, 2000));
    accepting.join();
    ASSERT_EQ(0, comm->startReceiving());

    ASSERT_EQ(0, send(chip, "", 0, MSG_NOSIGNAL));
    SendHeader(chip, nimbo::wire::kKindMessage, 1, "after");
    EXPECT_TRUE(testing_support::WaitFor([&] { return received == 1; }));
    EXPECT_TRUE(comm->isConnected());
    // The far end going away still ends it.
    chip.reset();
    EXPECT_TRUE(testing_support::WaitFor([&] { return !comm->isConnected(); }));
    comm->close();
}

}  // namespace
