// Opens and sends on the channels whose messages go to the newest connection, from two threads.

#include "nimbo_sim/NewestLink.h"

#include <android-base/unique_fd.h>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <fstream>
#include <functional>
#include <string>
#include <thread>

#include "nimbo/Comm.h"
#include "nimbo_sim/SimulatorFixture.h"
#include "nimbomanager.pb.h"
#include "testing/WaitFor.h"

namespace nimbo_sim {

using namespace std::chrono_literals;
namespace {

using testing_support::WaitFor;

// True while thread |tid| of this process waits in sendmsg.
bool WaitsInSendmsg(pid_t tid) {
    std::ifstream file("/proc/self/task/" + std::to_string(tid) + "/syscall");
    std::string number;
    return file >> number && number == std::to_string(SYS_sendmsg);
}

// A phone that stops reading fills its connection, and the thread sending to it waits for room.
// The phone opening the channel again meanwhile must not wait behind that send: its open is
// answered and the messages sent from then on go to it.
TEST(NewestLinkTest, AnOpenIsAnsweredWhileASendWaitsOnAPhoneThatDoesNotRead) {
    struct Case {
        const char* name;
        int channelId;
        int handlerId;
        std::function<int(Simulator&)> sendOne;  // 0 when sent
    };
    const Case cases[] = {
            {"manager", ManagerChannel::kChannelId, ManagerChannel::kStatusHandler,
             [](Simulator& sim) {
                 return sim.manager().sendStatus(5, 0, NimboManagerService::STARTED);
             }},
            {"log", LogServer::kChannelId, LogServer::kRecordHandler,
             [](Simulator& sim) {
                 LogRecordSpec record;
                 record.text = "flood";
                 int result = sim.log().emit(record);
                 return result == 1 ? 0 : result < 0 ? result : -EIO;
             }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SimulatorFixture fixture;
        Simulator& sim = fixture.sim;
        ASSERT_EQ(fixture.start(), 0);
        sim.chip().forceState(Chip::ACTIVE);

        std::unique_ptr<nimbo::Comm> deaf = nimbo::Comm::Create(0);
        ASSERT_EQ(deaf->open(c.channelId, 5000), 0);  // and never receives

        std::atomic<pid_t> senderTid{0};
        std::atomic<bool> stop{false};
        std::thread sender([&] {
            senderTid = gettid();
            while (!stop && c.sendOne(sim) == 0) {
            }
        });
        // Once the deaf phone's connection is full the sender waits in sendmsg for good. (Where
        // the thread's system call cannot be read, the open below comes a little later.)
        WaitFor([&] { return senderTid != 0 && WaitsInSendmsg(senderTid); }, 2s);

        std::atomic<int> received{0};
        nimbo::FunctionHandler count([&](const nimbo::Message&) { ++received; });
        std::unique_ptr<nimbo::Comm> phone = nimbo::Comm::Create(0);
        phone->registerHandler(c.handlerId, &count);
        const int opened = phone->open(c.channelId, 5000);
        EXPECT_EQ(opened, 0) << "the open waited behind the send to the deaf phone";
        if (opened == 0) {
            EXPECT_EQ(phone->startReceiving(), 0);
            EXPECT_EQ(c.sendOne(sim), 0);
            EXPECT_TRUE(WaitFor([&] { return received > 0; }));
        }

        // The deaf phone goes: the send waiting on it fails, and the sender ends.
        stop = true;
        deaf.reset();
        sender.join();
        phone.reset();
    }
}

// A phone whose open timed out opens again; when the chip serves the first open only after the
// second and the phone then closes that first connection, messages go to the second one, which
// the phone listens on, not nowhere.
TEST(NewestLinkTest, TheNewestClosingHandsBackToTheOneOpenedBefore) {
    android::base::unique_fd firstChip, firstPhone, secondChip, secondPhone;
    ASSERT_TRUE(android::base::Socketpair(AF_UNIX, SOCK_SEQPACKET, 0, &firstChip, &firstPhone));
    ASSERT_TRUE(android::base::Socketpair(AF_UNIX, SOCK_SEQPACKET, 0, &secondChip, &secondPhone));
    ChannelLink first(firstChip.get(), ManagerChannel::kChannelId);
    ChannelLink second(secondChip.get(), ManagerChannel::kChannelId);
    NewestLink link;
    const char payload[] = "status";

    link.attach(&second);
    link.attach(&first);  // the late-served open
    link.detach(&first);
    ASSERT_TRUE(link.connected());
    ASSERT_EQ(link.send(ManagerChannel::kStatusHandler, payload, sizeof(payload)), 0);
    char buffer[256];
    EXPECT_GT(recv(secondPhone.get(), buffer, sizeof(buffer), MSG_DONTWAIT), 0);
    EXPECT_LT(recv(firstPhone.get(), buffer, sizeof(buffer), MSG_DONTWAIT), 0);

    link.detach(&second);
    EXPECT_FALSE(link.connected());
    EXPECT_EQ(link.send(ManagerChannel::kStatusHandler, payload, sizeof(payload)), -ENOTCONN);
}

}  // namespace
}  // namespace nimbo_sim
