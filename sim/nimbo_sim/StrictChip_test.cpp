// The chip as strict as its driver: the transitions it refuses or never completes, the time each
// transition takes, and the faults of late and lost answers and crashes, seen through the same
// device access and channel library the system uses.

#include <errno.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/resource.h>

#include <atomic>
#include <future>

#include "kdev/kdev.h"
#include "nimbo/Comm.h"
#include "nimbo_sim/SimulatorFixture.h"
#include "nimbomanager.pb.h"
#include "platform/DevicePath.h"
#include "testing/WaitFor.h"

namespace nimbo_sim {

using namespace std::chrono_literals;
namespace {

using std::chrono::milliseconds;
using testing_support::WaitFor;

constexpr unsigned long kReadState = 0x80085401;
constexpr unsigned long kSetState = 0x40045402;
constexpr unsigned long kWaitState = 0x40045403;
constexpr int kEchoChannel = 9;

// One descriptor of the state device.
class StateDevice {
  public:
    StateDevice() : mFd(kdev::open(platform::DevicePath(kStateDevicePath).c_str(), O_RDONLY)) {}
    ~StateDevice() {
        if (mFd >= 0) kdev::close(mFd);
    }
    int set(int state) { return kdev::ioctl(mFd, kSetState, state) < 0 ? -errno : 0; }
    int wait(int state) { return kdev::ioctl(mFd, kWaitState, state) < 0 ? -errno : 0; }
    // The state, or a negative errno.
    int get() {
        int32_t state[2] = {-1, -1};  // the request declares 8 bytes
        return kdev::ioctl(mFd, kReadState, reinterpret_cast<uintptr_t>(state)) < 0 ? -errno
                                                                                    : state[0];
    }
    int setAndWait(int state) {
        int r = set(state);
        return r != 0 ? r : wait(state);
    }

  private:
    const int mFd;
};

class EchoPeer : public ChannelPeer {
  public:
    void onMessage(ChannelMessage& message, ChannelLink& link) override {
        link.send(message.handlerId, message.payload);
    }
};

class StrictChipTest : public ::testing::Test {
  protected:
    void SetUp() override {
        env.sim.chip().setWaitLimit(300ms);
        env.sim.registerChannel(kEchoChannel, [] { return std::make_unique<EchoPeer>(); });
        ASSERT_EQ(env.start(), 0);
    }
    std::unique_ptr<nimbo::Comm> openChannel(int channel) {
        auto comm = nimbo::Comm::Create(0);
        EXPECT_EQ(comm->open(channel, 1000), 0);
        return comm;
    }
    // The system-control suspend request, as the power controller sends it.
    void sendSuspendRequest(nimbo::Comm& sysCtrl) {
        const int before = env.sim.sysCtrl().suspendRequests();
        ASSERT_EQ(sysCtrl.send(SysCtrl::kSuspendHandler, nullptr, -1), 0);
        ASSERT_TRUE(WaitFor([&] { return env.sim.sysCtrl().suspendRequests() == before + 1; }));
    }
    Chip& chip() { return env.sim.chip(); }

    SimulatorFixture env;
};

TEST_F(StrictChipTest, TransitionsTheDriverRefusesOrNeverCompletes) {
    StateDevice dev;
    // A chip that is off cannot suspend.
    EXPECT_EQ(dev.set(Chip::SUSPEND), -EINVAL);
    EXPECT_EQ(dev.get(), Chip::OFF);

    ASSERT_EQ(dev.setAndWait(Chip::ACTIVE), 0);
    auto sysCtrl = openChannel(0);
    // Without the chip's suspend request the driver starts the suspend, but the chip never
    // settles: the wait fails as a real one would and the chip is still active.
    EXPECT_EQ(dev.set(Chip::SUSPEND), 0);
    EXPECT_EQ(dev.wait(Chip::SUSPEND), -ETIMEDOUT);
    EXPECT_EQ(dev.get(), Chip::ACTIVE);
    // The request, even late, lets it settle; the channels go down with it.
    sendSuspendRequest(*sysCtrl);
    EXPECT_EQ(dev.wait(Chip::SUSPEND), 0);
    EXPECT_TRUE(WaitFor([&] { return !sysCtrl->isConnected(); }));

    // A request counts for the active period it came in only.
    ASSERT_EQ(dev.setAndWait(Chip::ACTIVE), 0);
    EXPECT_FALSE(chip().suspendRequested());
    EXPECT_EQ(dev.set(Chip::SUSPEND), 0);
    EXPECT_EQ(dev.wait(Chip::SUSPEND), -ETIMEDOUT);
    // Asking for the state it left calls the suspend off; power-off is always possible.
    EXPECT_EQ(dev.setAndWait(Chip::ACTIVE), 0);
    EXPECT_EQ(dev.setAndWait(Chip::OFF), 0);
    EXPECT_EQ(dev.set(7), -EINVAL);
}

TEST_F(StrictChipTest, EachTransitionTakesItsOwnTime) {
    Timings timings = Timings::All(0ms);
    timings.boot = 150ms;
    timings.firmwareBoot = 400ms;
    timings.resume = 60ms;
    timings.suspend = 40ms;
    timings.powerOff = 30ms;
    timings.standby = 50ms;
    chip().setTimings(timings);
    chip().setWaitLimit(5000ms);
    StateDevice dev;
    auto timed = [&](const std::function<int()>& step) {
        auto start = std::chrono::steady_clock::now();
        EXPECT_EQ(step(), 0);
        return std::chrono::steady_clock::now() - start;
    };
    // Only lower bounds: a loaded machine may take longer, never shorter.
    EXPECT_GE(timed([&] { return dev.setAndWait(Chip::ACTIVE); }), timings.boot);
    auto sysCtrl = openChannel(0);
    // A switch to Standby is answered after its time; others at once.
    std::promise<void> replied;
    nimbo::FunctionHandler handler([&](const nimbo::Message&) { replied.set_value(); });
    sysCtrl->registerHandler(SysCtrl::kClockHandler, &handler);
    ASSERT_EQ(sysCtrl->startReceiving(), 0);
    NimboManagerService::ClockRequest request;
    request.set_mode(NimboManagerService::Standby);
    request.set_apply(true);
    const std::string bytes = request.SerializeAsString();
    EXPECT_GE(timed([&] {
                  int r = sysCtrl->send(SysCtrl::kClockHandler, bytes.data(), bytes.size(), nullptr,
                                        -1);
                  replied.get_future().wait();
                  return r;
              }),
              timings.standby);
    EXPECT_EQ(chip().clockMode(), 0);

    sendSuspendRequest(*sysCtrl);
    EXPECT_GE(timed([&] { return dev.setAndWait(Chip::SUSPEND); }), timings.suspend);
    EXPECT_GE(timed([&] { return dev.setAndWait(Chip::ACTIVE); }), timings.resume);
    EXPECT_GE(timed([&] { return dev.setAndWait(Chip::OFF); }), timings.powerOff);
    // New firmware boots slower, once.
    chip().noteFirmwareUpdate();
    EXPECT_GE(timed([&] { return dev.setAndWait(Chip::ACTIVE); }), timings.firmwareBoot);
}

TEST_F(StrictChipTest, CrashPowersTheChipOffDropsItsChannelsAndRaisesTheEvent) {
    StateDevice dev;
    ASSERT_EQ(dev.setAndWait(Chip::ACTIVE), 0);
    auto echo = openChannel(kEchoChannel);
    auto sysCtrl = openChannel(0);
    const uint64_t reads = env.sim.errorEventReads();
    int eventFd = kdev::open(platform::DevicePath(kErrorEventPath).c_str(), O_RDONLY);
    ASSERT_GE(eventFd, 0);

    env.sim.crash('3');
    EXPECT_EQ(dev.get(), Chip::OFF);
    EXPECT_EQ(chip().crashes(), 1);
    pollfd entry{eventFd, 0, 0};
    EXPECT_EQ(kdev::poll(&entry, 1, 5000), 1);
    EXPECT_TRUE(entry.revents & POLLERR);
    char text[2] = {};
    EXPECT_EQ(kdev::read(eventFd, text, 2), 2);
    EXPECT_EQ(std::string(text, 2), "3\n");
    EXPECT_GT(env.sim.errorEventReads(), reads);
    kdev::close(eventFd);

    // The old channels are gone and no new one opens until the chip is powered again.
    EXPECT_TRUE(WaitFor([&] { return !echo->isConnected() && !sysCtrl->isConnected(); }));
    EXPECT_NE(echo->send(1, "x", 1, nullptr, -1), 0);
    auto fresh = nimbo::Comm::Create(0);
    EXPECT_EQ(fresh->open(kEchoChannel, 500), -ENODEV);
    ASSERT_EQ(dev.setAndWait(Chip::ACTIVE), 0);
    EXPECT_EQ(fresh->open(kEchoChannel, 500), 0);
}

TEST_F(StrictChipTest, LateOpenAnswersAndDroppedChannels) {
    StateDevice dev;
    ASSERT_EQ(dev.setAndWait(Chip::ACTIVE), 0);
    // Answered after the opener gave up: the open fails, and the late answer opens nothing.
    env.sim.delayOpens(kEchoChannel, 400ms, 1);
    auto comm = nimbo::Comm::Create(0);
    EXPECT_EQ(comm->open(kEchoChannel, 100), -ETIMEDOUT);
    EXPECT_EQ(comm->open(kEchoChannel, 5000), 0);
    // Late but within the opener's limit: open.
    env.sim.delayOpens(kEchoChannel, 100ms, 1);
    auto patient = nimbo::Comm::Create(0);
    EXPECT_EQ(patient->open(kEchoChannel, 5000), 0);

    // The chip drops one channel; another stays.
    auto sysCtrl = openChannel(0);
    EXPECT_EQ(env.sim.dropChannel(kEchoChannel), 2);
    EXPECT_TRUE(WaitFor([&] { return !comm->isConnected() && !patient->isConnected(); }));
    EXPECT_TRUE(sysCtrl->isConnected());
    EXPECT_EQ(sysCtrl->send(SysCtrl::kSuspendHandler, nullptr, -1), 0);
}

// The chip alone: whoever sees it leave the active state first tells the listener (which drops
// the channels); anyone else who sees the new state waits until that is done, or a phone could
// resume the chip and open channels that the late drop then takes down.
TEST(ChipTest, NoCallerSeesTheChipLeaveActiveBeforeTheListenerIsDone) {
    Chip chip;
    chip.setTransitionTime(0ms);
    std::promise<void> entered, release;
    std::shared_future<void> released = release.get_future().share();
    std::atomic<int> calls{0};
    chip.setLeaveActiveListener([&] {
        if (calls++ > 0) return;
        entered.set_value();
        released.wait();
    });
    chip.forceState(Chip::ACTIVE);
    chip.noteSuspendRequest();
    // Settles at once, and is held in the listener.
    auto settling = std::async(std::launch::async, [&] { return chip.setState(Chip::SUSPEND); });
    entered.get_future().wait();
    auto looking = std::async(std::launch::async, [&] { return chip.state(); });
    EXPECT_EQ(looking.wait_for(100ms), std::future_status::timeout);
    release.set_value();
    EXPECT_EQ(looking.get(), Chip::SUSPEND);
    EXPECT_EQ(settling.get(), 0);
    EXPECT_EQ(calls, 1);
}

TEST_F(StrictChipTest, AHeldRequestDoesNotHoldUpAnotherDescriptors) {
    StateDevice held, other;
    chip().holdRequests(Chip::Request::kGetState, 30000ms, 1);
    auto heldGet = std::async(std::launch::async, [&] { return held.get(); });
    ASSERT_TRUE(WaitFor([&] { return chip().heldRequests() == 1; }));
    // Still in the driver while the other descriptor is answered, including a state change.
    EXPECT_EQ(other.get(), Chip::OFF);
    EXPECT_EQ(other.setAndWait(Chip::ACTIVE), 0);
    EXPECT_EQ(heldGet.wait_for(0ms), std::future_status::timeout);
    // The hold ends early when the driver goes away; the request is then served.
    chip().abortWaits();
    EXPECT_EQ(heldGet.get(), Chip::ACTIVE);
}

// Voluntary context switches of the calling thread so far.
long OwnWaits() {
    rusage usage{};
    getrusage(RUSAGE_THREAD, &usage);
    return usage.ru_nvcsw;
}

TEST(StateDeviceServiceTest, InProcessOnTheCallersThreadOrOverTheSocketAlike) {
    for (bool inProcess : {true, false}) {
        SCOPED_TRACE(inProcess ? "in process" : "over the socket");
        SimulatorFixture env;
        env.sim.setServeInProcess(inProcess);
        ASSERT_EQ(env.start(), 0);
        StateDevice dev;
        EXPECT_EQ(dev.set(Chip::SUSPEND), -EINVAL);
        EXPECT_EQ(dev.setAndWait(Chip::ACTIVE), 0);
        EXPECT_EQ(dev.set(7), -EINVAL);
        // Served on this thread, a request never waits for another thread to answer it (a
        // lock the simulator's own threads hold now and then aside); over the socket many do.
        const long before = OwnWaits();
        for (int i = 0; i < 100; ++i) ASSERT_EQ(dev.get(), Chip::ACTIVE);
        if (inProcess) {
            EXPECT_LE(OwnWaits() - before, 3);
        }
        // Once the simulator stops, its descriptors answer no more.
        env.sim.stop();
        EXPECT_EQ(dev.get(), -ENODEV);
    }
}

TEST_F(StrictChipTest, ControlVerbsOfTimingsAndFaults) {
    struct Case {
        std::vector<std::string> words;
        bool ok;
    };
    const Case cases[] = {
            {{"set", "boot-ms", "120"}, true},
            {{"set", "resume-ms", "35"}, true},
            {{"set", "suspend-ms", "25"}, true},
            {{"set", "off-ms", "15"}, true},
            {{"set", "standby-ms", "12"}, true},
            {{"set", "firmware-boot-ms", "300"}, true},
            {{"set", "boot-ms", "-5"}, false},
            {{"set", "boot-ms", "soon"}, false},
            {{"fail", "wait-state", "EINTR"}, true},
            {{"hold", "get-state", "50", "2"}, true},
            {{"hold", "open", "50"}, false},
            {{"hold", "get-state", "0"}, false},
            {{"clock-fault", "late", "2500"}, true},
            {{"clock-fault", "late", "0"}, false},
            {{"open-late", "6", "150", "2"}, true},
            {{"open-late", "6"}, false},
            {{"drop-channel", "6"}, true},
            {{"drop-channel", "x"}, false},
            {{"crash", "2"}, true},
            {{"crash", "22"}, false},
    };
    for (const Case& c : cases) {
        std::string reply;
        EXPECT_EQ(env.sim.control(c.words, &reply), c.ok)
                << ::testing::PrintToString(c.words) << ": " << reply;
    }
    const Timings t = chip().timings();
    EXPECT_EQ(t.boot, 120ms);
    EXPECT_EQ(t.resume, 35ms);
    EXPECT_EQ(t.suspend, 25ms);
    EXPECT_EQ(t.powerOff, 15ms);
    EXPECT_EQ(t.standby, 12ms);
    EXPECT_EQ(t.firmwareBoot, 300ms);
    std::string status;
    ASSERT_TRUE(env.sim.control({"status"}, &status));
    EXPECT_NE(status.find("boot-ms: 120\n"), std::string::npos) << status;
    EXPECT_NE(status.find("crashes: 1\n"), std::string::npos) << status;
    EXPECT_NE(status.find("error-events: 1\n"), std::string::npos) << status;
    // Cleared faults: the held and failing requests are served at once again.
    ASSERT_TRUE(env.sim.control({"clear-faults"}, &status));
    StateDevice dev;
    EXPECT_EQ(dev.get(), Chip::OFF);
    EXPECT_EQ(chip().heldRequests(), 0);
    EXPECT_EQ(dev.setAndWait(Chip::ACTIVE), 0);
}

}  // namespace
}  // namespace nimbo_sim
