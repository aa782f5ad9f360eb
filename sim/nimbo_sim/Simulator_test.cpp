// The simulator with the two platform layers it serves: the channel library and device access.

#include "nimbo_sim/Simulator.h"

#include <android/log.h>
#include <errno.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <functional>
#include <thread>

#include "kdev/kdev.h"
#include "nimbo/Comm.h"
#include "testing/LogCapture.h"
#include "testing/TempDeviceRoot.h"
#include "testing/WaitFor.h"

namespace nimbo_sim {

using namespace std::chrono_literals;
namespace {

using testing_support::WaitFor;

constexpr int kEchoChannel = 9;

// Sends every message back under the same handler id; a hardware buffer's content is sent back
// as the payload.
class EchoPeer : public ChannelPeer {
  public:
    void onMessage(ChannelMessage& message, ChannelLink& link) override {
        if (message.buffer.get() >= 0) {
            std::vector<uint8_t> content(message.bufferSize);
            ssize_t n = pread(message.buffer.get(), content.data(), content.size(),
                              message.bufferOffset);
            content.resize(n < 0 ? 0 : n);
            link.send(message.handlerId, content);
        } else {
            link.send(message.handlerId, message.payload);
        }
    }
};

class SimulatorTest : public ::testing::Test {
  protected:
    void SetUp() override {
        sim.chip().setTransitionTime(0ms);
        sim.registerChannel(kEchoChannel, [] { return std::make_unique<EchoPeer>(); });
        ASSERT_EQ(sim.start(), 0);
    }

    testing_support::ScopedLogCapture logs;
    testing_support::TempDeviceRoot root;
    Simulator sim;
};

// Collects the messages delivered to one handler.
struct Inbox {
    std::mutex lock;
    std::vector<std::string> payloads;
    std::vector<std::thread::id> threads;
    nimbo::FunctionHandler handler{[this](const nimbo::Message& m) {
        std::lock_guard<std::mutex> guard(lock);
        EXPECT_EQ(m.getError(), 0);
        payloads.emplace_back(static_cast<const char*>(m.getPayload()), m.getPayloadSize());
        threads.push_back(std::this_thread::get_id());
    }};
    size_t size() {
        std::lock_guard<std::mutex> guard(lock);
        return payloads.size();
    }
};

TEST_F(SimulatorTest, ChannelDeliversRepliesOnTheReceivingThread) {
    EXPECT_EQ(nimbo::Comm::Create(1), nullptr);
    auto comm = nimbo::Comm::Create(0);
    ASSERT_NE(comm, nullptr);
    Inbox inbox;
    comm->registerHandler(3, &inbox.handler);
    EXPECT_EQ(comm->startReceiving(), -ENOTCONN);
    EXPECT_EQ(comm->send(3, "x", 1, nullptr, -1), -ENOTCONN);

    // The chip's channels exist only while it is active.
    EXPECT_EQ(comm->open(kEchoChannel, 500), -ENODEV);
    sim.chip().forceState(Chip::ACTIVE);
    EXPECT_EQ(comm->open(42, 500), -ECONNREFUSED);
    ASSERT_EQ(comm->open(kEchoChannel, 500), 0);
    EXPECT_TRUE(comm->isConnected());
    EXPECT_EQ(comm->open(kEchoChannel, 500), -EISCONN);
    ASSERT_EQ(comm->startReceiving(), 0);
    EXPECT_EQ(comm->startReceiving(), 0);

    ASSERT_EQ(comm->send(3, "hello", 5, nullptr, -1), 0);
    ASSERT_EQ(comm->send(3, nullptr, -1), 0);  // no payload
    ASSERT_EQ(comm->send(9, "unhandled", 9, nullptr, -1), 0);
    ASSERT_EQ(comm->send(3, "last", 4, nullptr, 100), 0);
    ASSERT_TRUE(WaitFor([&] { return inbox.size() == 3; }));
    EXPECT_EQ(inbox.payloads, (std::vector<std::string>{"hello", "", "last"}));
    for (auto id : inbox.threads) EXPECT_NE(id, std::this_thread::get_id());

    EXPECT_EQ(comm->send(3, nullptr, 4, nullptr, -1), -EINVAL);
    std::vector<char> huge(64 * 1024 + 1);
    EXPECT_EQ(comm->send(3, huge.data(), huge.size(), nullptr, -1), -EMSGSIZE);
}

TEST_F(SimulatorTest, HardwareBufferCarriesItsDescriptor) {
    sim.chip().forceState(Chip::ACTIVE);
    auto comm = nimbo::Comm::Create(0);
    Inbox inbox;
    comm->registerHandler(5, &inbox.handler);
    ASSERT_EQ(comm->open(kEchoChannel, 500), 0);
    ASSERT_EQ(comm->startReceiving(), 0);

    android::base::unique_fd fd(memfd_create("file", MFD_CLOEXEC));
    ASSERT_EQ(write(fd, "file content", 12), 12);
    auto buffer = nimbo::HardwareBuffer::Create(fd, 12, 0);
    EXPECT_EQ(buffer->getFd(), fd.get());
    ASSERT_EQ(comm->send(5, "req", 3, buffer.get(), -1), 0);
    ASSERT_TRUE(WaitFor([&] { return inbox.size() == 1; }));
    EXPECT_EQ(inbox.payloads[0], "file content");
    // The buffer does not own the descriptor.
    buffer.reset();
    EXPECT_EQ(fcntl(fd, F_GETFD), FD_CLOEXEC);

    auto bad = nimbo::HardwareBuffer::Create(-1, 12, 0);
    EXPECT_EQ(comm->send(5, "req", 3, bad.get(), -1), -EBADF);
}

TEST_F(SimulatorTest, LeavingActiveDropsTheChannelAndReopenWorks) {
    sim.chip().forceState(Chip::ACTIVE);
    auto comm = nimbo::Comm::Create(0);
    Inbox inbox;
    comm->registerHandler(1, &inbox.handler);
    ASSERT_EQ(comm->open(kEchoChannel, 500), 0);
    ASSERT_EQ(comm->startReceiving(), 0);

    sim.chip().forceState(Chip::SUSPEND);
    ASSERT_TRUE(WaitFor([&] { return !comm->isConnected(); }));
    EXPECT_LT(comm->send(1, "x", 1, nullptr, -1), 0);

    sim.chip().forceState(Chip::ACTIVE);
    ASSERT_EQ(comm->open(kEchoChannel, 500), 0);
    ASSERT_EQ(comm->startReceiving(), 0);
    ASSERT_EQ(comm->send(1, "again", 5, nullptr, -1), 0);
    ASSERT_TRUE(WaitFor([&] { return inbox.size() == 1; }));

    comm->close();
    EXPECT_FALSE(comm->isConnected());
    comm->close();
    ASSERT_EQ(comm->open(kEchoChannel, 500), 0);

    // Without a simulator at all.
    sim.stop();
    comm->close();
    EXPECT_EQ(comm->open(kEchoChannel, 500), -ENOENT);
}

// An open asked for ahead is answered while the caller works and taken by the next open of the
// same channel, with one request to the chip; another channel, a close or a chip that is not up
// leaves it to a fresh request.
TEST_F(SimulatorTest, AnOpenAskedForAheadIsFinishedByTheNextOpen) {
    sim.chip().forceState(Chip::ACTIVE);
    auto comm = nimbo::Comm::Create(0);
    Inbox inbox;
    comm->registerHandler(1, &inbox.handler);
    ASSERT_EQ(comm->beginOpen(kEchoChannel), 0);
    EXPECT_FALSE(comm->isConnected());
    ASSERT_TRUE(WaitFor([&] { return sim.openRequests(kEchoChannel) == 1; }));
    ASSERT_EQ(comm->open(kEchoChannel, 500), 0);
    EXPECT_EQ(sim.openRequests(kEchoChannel), 1);
    ASSERT_EQ(comm->startReceiving(), 0);
    ASSERT_EQ(comm->send(1, "ping", 4, nullptr, -1), 0);
    ASSERT_TRUE(WaitFor([&] { return inbox.size() == 1; }));
    EXPECT_EQ(comm->beginOpen(kEchoChannel), -EISCONN);

    // Abandoned by close: the next open asks again.
    comm->close();
    ASSERT_EQ(comm->beginOpen(kEchoChannel), 0);
    comm->close();
    ASSERT_EQ(comm->open(kEchoChannel, 500), 0);
    // The abandoned request may reach the chip after the open it preceded.
    EXPECT_TRUE(WaitFor([&] { return sim.openRequests(kEchoChannel) == 3; }));

    // Begun for another channel: not taken for this one.
    comm->close();
    ASSERT_EQ(comm->beginOpen(6), 0);
    ASSERT_EQ(comm->open(kEchoChannel, 500), 0);
    EXPECT_TRUE(WaitFor([&] { return sim.openRequests(kEchoChannel) == 4; }));

    // Asked for while the chip's channels are down: the open reports it.
    comm->close();
    sim.chip().forceState(Chip::SUSPEND);
    ASSERT_EQ(comm->beginOpen(kEchoChannel), 0);
    EXPECT_EQ(comm->open(kEchoChannel, 500), -ENODEV);
}

TEST_F(SimulatorTest, EmptyHandlerRaisesAndTheChannelCarriesOn) {
    nimbo::FunctionHandler empty(nullptr);
    auto comm = nimbo::Comm::Create(0);
    EXPECT_THROW(
            empty.OnReceive(std::make_unique<nimbo::Message>(3, std::vector<uint8_t>{}), *comm),
            std::bad_function_call);

    sim.chip().forceState(Chip::ACTIVE);
    Inbox inbox;
    comm->registerHandler(2, &empty);
    comm->registerHandler(3, &inbox.handler);
    ASSERT_EQ(comm->open(kEchoChannel, 500), 0);
    ASSERT_EQ(comm->startReceiving(), 0);
    ASSERT_EQ(comm->send(2, "lost", 4, nullptr, -1), 0);
    ASSERT_EQ(comm->send(3, "kept", 4, nullptr, -1), 0);
    ASSERT_TRUE(WaitFor([&] { return inbox.size() == 1; }));
    EXPECT_TRUE(
            logs.contains(ANDROID_LOG_ERROR, "nimbocomm", "a handler failed: bad_function_call"));
}

TEST_F(SimulatorTest, HandlerMayCloseItsOwnChannel) {
    sim.chip().forceState(Chip::ACTIVE);
    auto comm = nimbo::Comm::Create(0);
    std::atomic<bool> closed{false};
    nimbo::FunctionHandler closer([&](const nimbo::Message&) {
        comm->close();
        closed = true;
    });
    comm->registerHandler(1, &closer);
    ASSERT_EQ(comm->open(kEchoChannel, 500), 0);
    ASSERT_EQ(comm->startReceiving(), 0);
    ASSERT_EQ(comm->send(1, "x", 1, nullptr, -1), 0);
    ASSERT_TRUE(WaitFor([&] { return closed.load(); }));
    EXPECT_FALSE(comm->isConnected());
    comm.reset();
}

TEST_F(SimulatorTest, ErrorEventAttributePollsLikeSysfs) {
    std::string path = root.resolve(kErrorEventPath);
    int fd = kdev::open(path.c_str(), O_RDONLY);
    ASSERT_GE(fd, 0);
    char byte;
    ASSERT_EQ(kdev::read(fd, &byte, 1), 1);
    EXPECT_EQ(byte, '0');

    pollfd entry{fd, 0, 0};
    EXPECT_EQ(kdev::poll(&entry, 1, 0), 0);
    sim.raiseErrorEvent('1');
    entry.revents = 0;
    ASSERT_EQ(kdev::poll(&entry, 1, 5000), 1);
    EXPECT_EQ(entry.revents, POLLERR);
    // Still pending until read; POLLPRI when asked for.
    entry = {fd, POLLPRI, 0};
    ASSERT_EQ(kdev::poll(&entry, 1, 0), 1);
    EXPECT_EQ(entry.revents, POLLERR | POLLPRI);

    char text[8] = {};
    EXPECT_EQ(kdev::lseek(fd, 0, SEEK_SET), 0);
    EXPECT_EQ(kdev::read(fd, text, sizeof(text)), 2);
    EXPECT_STREQ(text, "1\n");
    entry = {fd, 0, 0};
    EXPECT_EQ(kdev::poll(&entry, 1, 0), 0);

    // With a pipe beside it, the pipe still wakes the poll.
    int pipeFds[2];
    ASSERT_EQ(pipe(pipeFds), 0);
    ASSERT_EQ(write(pipeFds[1], "w", 1), 1);
    pollfd both[2] = {{fd, 0, 0}, {pipeFds[0], POLLIN, 0}};
    ASSERT_EQ(kdev::poll(both, 2, 5000), 1);
    EXPECT_EQ(both[0].revents, 0);
    EXPECT_EQ(both[1].revents, POLLIN);
    close(pipeFds[0]);
    close(pipeFds[1]);

    EXPECT_EQ(kdev::ioctl(fd, 0x80085401, 0), -1);
    EXPECT_EQ(errno, EFAULT);

    // A driver that went away raises nothing more and fails reads.
    sim.stop();
    entry = {fd, 0, 0};
    EXPECT_EQ(kdev::poll(&entry, 1, 50), 0);
    EXPECT_EQ(kdev::read(fd, text, 1), -1);
    EXPECT_EQ(errno, ENODEV);
    EXPECT_EQ(kdev::close(fd), 0);
}

TEST_F(SimulatorTest, DeviceAccessPassesOtherFilesThroughAndRefusesUnknownRequests) {
    root.writeFile("/sys/class/thermal/thermal_zone0/temp", "42000\n");
    int fd = kdev::open(root.resolve("/sys/class/thermal/thermal_zone0/temp").c_str(), O_RDONLY);
    ASSERT_GE(fd, 0);
    char text[16] = {};
    EXPECT_EQ(kdev::read(fd, text, sizeof(text)), 6);
    EXPECT_STREQ(text, "42000\n");
    EXPECT_EQ(kdev::close(fd), 0);

    fd = kdev::open(root.resolve(kStateDevicePath).c_str(), O_RDONLY);
    ASSERT_GE(fd, 0);
    EXPECT_EQ(kdev::ioctl(fd, 0x1234, 0), -1);
    EXPECT_EQ(errno, ENOTTY);
    // Read-state declares 8 bytes: all of them come back, the state in the first 32 bits.
    int32_t state[2] = {-1, -1};
    EXPECT_EQ(kdev::ioctl(fd, 0x80085401, reinterpret_cast<uintptr_t>(state)), 0);
    EXPECT_EQ(state[0], Chip::OFF);
    EXPECT_EQ(state[1], 0);
    EXPECT_EQ(kdev::close(fd), 0);

    EXPECT_EQ(kdev::open(root.resolve("/dev/missing").c_str(), O_RDONLY), -1);
    EXPECT_EQ(errno, ENOENT);
}

TEST_F(SimulatorTest, ControlCommands) {
    struct Case {
        std::vector<std::string> words;
        bool ok;
    };
    const Case cases[] = {
            {{"status"}, true},
            {{"help"}, true},
            {{"set", "transition-ms", "0"}, true},
            {{"set", "transition-ms", "-1"}, false},
            {{"set", "wait-limit-ms", "200"}, true},
            {{"set", "fw-version", "ABC.123.456"}, true},
            {{"set", "fw-version", "ABC.12.456"}, false},
            {{"set", "fw-version", "ABCDEFGHIJKLMNOPQR.123.456"}, false},  // 26 bytes
            {{"set", "colour", "1"}, false},
            {{"state", "active"}, true},
            {{"state", "on"}, false},
            {{"event"}, true},
            {{"event", "7"}, true},
            {{"event", "77"}, false},
            {{"fail", "set-state", "EIO"}, true},
            {{"fail", "wait-state", "16", "3"}, true},
            {{"fail", "set-state", "EWHAT"}, false},
            {{"fail", "open", "EIO"}, false},
            {{"stick", "2"}, true},
            {{"clock-fault", "missing"}, true},
            {{"clock-fault", "error", "7", "2"}, true},
            {{"clock-fault", "error", "15"}, false},
            {{"clock-fault", "mode", "9"}, true},
            {{"clock-fault", "slow"}, false},
            {{"present", "off"}, true},
            {{"present", "on"}, true},
            {{"clear-faults"}, true},
            {{}, false},
            {{"reboot"}, false},
    };
    for (const Case& c : cases) {
        std::string reply;
        EXPECT_EQ(sim.control(c.words, &reply), c.ok)
                << ::testing::PrintToString(c.words) << ": " << reply;
    }
    EXPECT_EQ(sim.chip().fwVersion(), "ABC.123.456");
    EXPECT_EQ(sim.chip().waitLimit(), 200ms);
    std::string status;
    ASSERT_TRUE(sim.control({"status"}, &status));
    EXPECT_NE(status.find("state: active\n"), std::string::npos) << status;
    EXPECT_NE(status.find("error-events: 2\n"), std::string::npos) << status;
}

int RunShell(const std::string& command) {
    int status = system((command + " >/dev/null 2>&1").c_str());
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST(NimboSimProgramTest, HelpBadArgumentsAndNoSimulator) {
    testing_support::TempDeviceRoot root;
    const std::string program = BIN_DIR "/nimbo_sim";
    EXPECT_EQ(RunShell(program + " --help"), 0);
    EXPECT_EQ(RunShell(program + " --transition-ms soon"), 2);
    EXPECT_EQ(RunShell(program + " --fw-version 1.2.3"), 2);
    EXPECT_EQ(RunShell(program + " ctl"), 2);
    EXPECT_EQ(RunShell(program + " ctl status"), 2);  // nobody to answer
    EXPECT_EQ(RunShell(program + " --wait-ready 0"), 2);
}

// --wait-ready returns once the program serves what its command line asked for, not merely once
// its control socket answers.
TEST(NimboSimProgramTest, WaitReadyWaitsForTheWholeCommandLine) {
    testing_support::TempDeviceRoot root;
    const std::string program = BIN_DIR "/nimbo_sim";
    EXPECT_EQ(RunShell(program + " --wait-ready 1"), 2);  // no simulator at all
    {
        Simulator sim;
        ASSERT_EQ(sim.start(), 0);
        EXPECT_EQ(RunShell(program + " --wait-ready 1"), 2);  // serving, not declared ready
        sim.setReady();
        EXPECT_EQ(RunShell(program + " --wait-ready 1"), 0);
    }
    // Started without a chip: once ready, the state device is gone.
    const std::string script = program + " --absent & pid=$!; " + program +
                               " --wait-ready 10; ready=$?; test ! -e \"" +
                               root.resolve(kStateDevicePath) +
                               "\"; absent=$?; kill $pid; wait $pid; exit $((ready * 10 + absent))";
    EXPECT_EQ(RunShell("sh -c '" + script + "'"), 0);
}

}  // namespace
}  // namespace nimbo_sim
