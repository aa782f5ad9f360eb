// The transport between processes: calls, callbacks, handles, death, the thread pool and the
// registry, against hidl_test_peer started in a fresh device root.

#include <android-base/file.h>
#include <android/hidl/manager/1.0/IServiceNotification.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <hidl/HidlTransportSupport.h>
#include <hidl/ServiceManagement.h>
#include <hidl_testing/ProcessStats.h>
#include <hwbinder/IPCThreadState.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/un.h>
#include <testing/ChildProcess.h>
#include <testing/TempDeviceRoot.h>
#include <testing/WaitFor.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <future>
#include <memory>
#include <mutex>
#include <thread>

#include "Connection.h"
#include "ProcessState.h"
#include "RuntimeTestAccess.h"
#include "TestPeer.h"

using android::DEAD_OBJECT;
using android::sp;
using android::wp;
using android::hardware::hidl_death_recipient;
using android::hardware::hidl_handle;
using android::hardware::hidl_string;
using android::hardware::hidl_vec;
using android::hardware::ProcessState;
using android::hardware::Return;
using android::hardware::RuntimeTestAccess;
using android::hardware::Void;
using android::hidl::base::V1_0::IBase;
using android::hidl::manager::V1_0::IServiceNotification;
using hidl_testing::cpuNanoseconds;
using std::chrono::milliseconds;
using namespace std::chrono_literals;
using test_peer::ITestPeer;
using testing_support::ChildProcess;
using testing_support::WaitFor;

namespace {

const std::string kPeer = TEST_BIN_DIR "/hidl_test_peer";

pid_t currentThread() {
    return static_cast<pid_t>(syscall(SYS_gettid));
}

struct CountingCallback : public IBase {
    Return<void> ping() override {
        pingThread = currentThread();
        callingPid = android::hardware::IPCThreadState::self()->getCallingPid();
        pings++;
        return Void();
    }
    std::atomic<int> pings{0};
    std::atomic<pid_t> pingThread{0};
    std::atomic<pid_t> callingPid{0};
};

struct Recipient : public hidl_death_recipient {
    void serviceDied(uint64_t c, const wp<IBase>& w) override {
        std::lock_guard<std::mutex> lock(mutex);
        cookie = c;
        who = w;
        thread = currentThread();
        deaths++;
    }
    std::mutex mutex;
    uint64_t cookie = 0;
    wp<IBase> who;
    pid_t thread = 0;
    std::atomic<int> deaths{0};
};

class TransportTest : public ::testing::Test {
  protected:
    std::unique_ptr<ChildProcess> start(const std::vector<std::string>& args,
                                        const std::string& log) {
        std::vector<std::string> argv{kPeer};
        argv.insert(argv.end(), args.begin(), args.end());
        return std::make_unique<ChildProcess>(argv, root.path() + "/" + log);
    }
    std::unique_ptr<ChildProcess> serve(const std::string& name, int threads = 1) {
        return start({"serve", name, std::to_string(threads)}, name + ".log");
    }
    sp<ITestPeer> waitForPeer(const std::string& name) {
        sp<ITestPeer> peer;
        WaitFor([&] { return (peer = ITestPeer::tryGetService(name)) != nullptr; });
        return peer;
    }

    testing_support::TempDeviceRoot root;
};

}  // namespace

TEST_F(TransportTest, CallsCarryStringsAndBaseMethods) {
    auto server = serve("peer");
    sp<ITestPeer> peer = waitForPeer("peer");
    ASSERT_NE(nullptr, peer);
    EXPECT_TRUE(peer->isRemote());
    EXPECT_EQ("hello", static_cast<hidl_string>(peer->echo("hello")).str());
    EXPECT_EQ("", static_cast<hidl_string>(peer->echo("")).str());
    std::string big(300 * 1024, 'z');
    EXPECT_EQ(big, static_cast<hidl_string>(peer->echo(big)).str());
    EXPECT_TRUE(peer->ping().isOk());
    hidl_vec<hidl_string> chain;
    ASSERT_TRUE(peer->interfaceChain([&](const hidl_vec<hidl_string>& c) { chain = c; }).isOk());
    EXPECT_EQ((hidl_vec<hidl_string>{ITestPeer::descriptor, IBase::descriptor}), chain);
}

TEST_F(TransportTest, HandleFromTheServerCarriesItsDescriptor) {
    auto server = serve("peer");
    sp<ITestPeer> peer = waitForPeer("peer");
    ASSERT_NE(nullptr, peer);
    std::string content;
    int ints = 0;
    ASSERT_TRUE(peer->makePipe("through a pipe", [&](const hidl_handle& handle) {
                        ASSERT_NE(nullptr, handle.getNativeHandle());
                        ASSERT_EQ(1, handle->numFds);
                        ints = handle->data[1];
                        char buf[64];
                        ssize_t n = read(handle->data[0], buf, sizeof(buf));
                        if (n > 0) content.assign(buf, n);
                    }).isOk());
    EXPECT_EQ("through a pipe", content);
    EXPECT_EQ(42, ints);
}

TEST_F(TransportTest, CallbackFromTheServerRunsOnABinderThreadOfTheClient) {
    auto server = serve("peer");
    sp<ITestPeer> peer = waitForPeer("peer");
    ASSERT_NE(nullptr, peer);
    sp<CountingCallback> callback = new CountingCallback();
    EXPECT_TRUE(static_cast<bool>(peer->callBack(callback)));
    EXPECT_EQ(1, callback->pings.load());
    EXPECT_NE(currentThread(), callback->pingThread.load());
    // The binder thread knew who called; a call made in this process is this process's own.
    EXPECT_EQ(server->pid(), callback->callingPid.load());
    EXPECT_TRUE(callback->ping().isOk());
    EXPECT_EQ(getpid(), callback->callingPid.load());
}

TEST_F(TransportTest, ObjectsTravelBothWaysAndComeHomeAsThemselves) {
    auto server = serve("peer");
    sp<ITestPeer> peer = waitForPeer("peer");
    ASSERT_NE(nullptr, peer);
    // An object of the server, handed out in a reply.
    sp<IBase> object = peer->makeObject();
    ASSERT_NE(nullptr, object);
    EXPECT_TRUE(object->isRemote());
    EXPECT_TRUE(object->ping().isOk());
    // Sent back, it is the server's own object again, called in-process there.
    EXPECT_TRUE(static_cast<bool>(peer->isLocal(object)));
    // One of ours is a proxy over there.
    sp<CountingCallback> ours = new CountingCallback();
    EXPECT_FALSE(static_cast<bool>(peer->isLocal(ours)));
    // The same remote object twice is the same proxy.
    EXPECT_TRUE(android::hardware::interfacesEqual(object, object));
    EXPECT_FALSE(android::hardware::interfacesEqual(object, peer));
}

TEST_F(TransportTest, OneThreadServesEveryCallOneAtATime) {
    for (int threads : {1, 2}) {
        SCOPED_TRACE(threads);
        std::string name = "peer" + std::to_string(threads);
        auto server = serve(name, threads);
        sp<ITestPeer> peer = waitForPeer(name);
        ASSERT_NE(nullptr, peer);
        auto call = [&] { return peer->sleepMs(500).isOk(); };
        auto a = std::async(std::launch::async, call);
        // The second call is sent while the first is being served.
        ASSERT_TRUE(server->waitForLog("sleepMs: start 500"));
        auto b = std::async(std::launch::async, call);
        EXPECT_TRUE(a.get());
        EXPECT_TRUE(b.get());
        EXPECT_EQ(threads, static_cast<int32_t>(peer->maxConcurrency()));
    }
}

TEST_F(TransportTest, OnewayCallsReturnAtOnceAndAreAllServed) {
    auto server = serve("peer");
    sp<ITestPeer> peer = waitForPeer("peer");
    ASSERT_NE(nullptr, peer);
    // The server is busy; oneway calls do not wait for it.
    auto busy = std::async(std::launch::async, [&] { return peer->sleepMs(300).isOk(); });
    ASSERT_TRUE(server->waitForLog("sleepMs: start 300"));
    for (int i = 0; i < 200; ++i) ASSERT_TRUE(peer->notifySyspropsChanged().isOk());
    EXPECT_TRUE(busy.get());
    EXPECT_TRUE(WaitFor([&] { return static_cast<int32_t>(peer->onewayCount()) == 200; }));
}

TEST_F(TransportTest, KilledClientGivesTheServerADeathNotice) {
    auto server = serve("peer");
    sp<ITestPeer> peer = waitForPeer("peer");
    ASSERT_NE(nullptr, peer);
    auto client = start({"client", "peer", "7"}, "client.log");
    ASSERT_TRUE(client->waitForLog("watching 1")) << client->log();
    client->kill();
    EXPECT_TRUE(WaitFor([&] { return static_cast<int32_t>(peer->deathCount()) == 1; }));
    EXPECT_TRUE(server->waitForLog("serviceDied cookie 7"));
}

TEST_F(TransportTest, ClientVanishingMidCallLeavesTheServerServing) {
    auto server = serve("peer");
    sp<ITestPeer> peer = waitForPeer("peer");
    ASSERT_NE(nullptr, peer);
    auto sleeper = start({"sleeper", "peer", "400"}, "sleeper.log");
    ASSERT_TRUE(server->waitForLog("sleepMs: start 400")) << server->log();
    sleeper->kill();
    ASSERT_TRUE(sleeper->waitExit(10s));
    // The reply to the vanished client goes nowhere; the next call is served.
    EXPECT_EQ("still here", static_cast<hidl_string>(peer->echo("still here")).str());
    EXPECT_TRUE(server->waitForLog("sleepMs: done"));
    int status;
    EXPECT_FALSE(server->waitExit(0ms, &status));
}

TEST_F(TransportTest, ServiceKilledWhileTheClientWaitsGivesDeadObjectAndANotice) {
    auto server = serve("peer");
    sp<ITestPeer> peer = waitForPeer("peer");
    ASSERT_NE(nullptr, peer);
    sp<Recipient> recipient = new Recipient();
    ASSERT_TRUE(static_cast<bool>(peer->linkToDeath(recipient, 9)));
    auto pending = std::async(std::launch::async, [&] {
        Return<void> r = peer->sleepMs(60000);
        return r.isDeadObject();
    });
    ASSERT_TRUE(server->waitForLog("sleepMs: start 60000")) << server->log();
    server->kill();
    ASSERT_EQ(std::future_status::ready, pending.wait_for(10s));
    EXPECT_TRUE(pending.get());
    ASSERT_TRUE(WaitFor([&] { return recipient->deaths.load() == 1; }));
    {
        std::lock_guard<std::mutex> lock(recipient->mutex);
        EXPECT_EQ(9u, recipient->cookie);
        EXPECT_EQ(peer.get(), recipient->who.promote().get());
        EXPECT_NE(currentThread(), recipient->thread);
    }
    EXPECT_TRUE(peer->ping().isDeadObject());
    EXPECT_FALSE(static_cast<bool>(peer->linkToDeath(recipient, 10)));
    // Once the process is gone, so is its registration.
    ASSERT_TRUE(server->waitExit(10s));
    EXPECT_EQ(nullptr, ITestPeer::tryGetService("peer"));
}

// Of several recipients linked on one proxy, unlinking one leaves the others: they hear of the
// death, in the order they were linked, and the unlinked one does not.
TEST_F(TransportTest, UnlinkToDeathRemovesOnlyTheRecipientItNames) {
    auto server = serve("peer");
    sp<ITestPeer> peer = waitForPeer("peer");
    ASSERT_NE(nullptr, peer);
    sp<Recipient> first = new Recipient(), unlinked = new Recipient(), last = new Recipient();
    ASSERT_TRUE(static_cast<bool>(peer->linkToDeath(first, 1)));
    ASSERT_TRUE(static_cast<bool>(peer->linkToDeath(unlinked, 2)));
    ASSERT_TRUE(static_cast<bool>(peer->linkToDeath(last, 3)));
    ASSERT_TRUE(static_cast<bool>(peer->unlinkToDeath(unlinked)));
    EXPECT_FALSE(static_cast<bool>(peer->unlinkToDeath(unlinked))) << "it is gone already";
    server->kill();
    // One binder thread runs the notices in order: once the last has run, all have.
    ASSERT_TRUE(WaitFor([&] { return last->deaths.load() == 1; }));
    EXPECT_EQ(1, first->deaths.load());
    EXPECT_EQ(0, unlinked->deaths.load());
}

TEST_F(TransportTest, CallbackGivenAwayIsReleasedWhenTheServerDropsIt) {
    auto server = serve("peer");
    sp<ITestPeer> peer = waitForPeer("peer");
    ASSERT_NE(nullptr, peer);
    size_t before = RuntimeTestAccess::exportedObjectCount();
    sp<CountingCallback> callback = new CountingCallback();
    ASSERT_TRUE(static_cast<bool>(peer->watch(callback, 1)));
    EXPECT_EQ(before + 1, RuntimeTestAccess::exportedObjectCount());
    ASSERT_TRUE(peer->forget().isOk());
    EXPECT_TRUE(WaitFor([&] { return RuntimeTestAccess::exportedObjectCount() == before; }));
}

TEST_F(TransportTest, LookupWaitsForTheRegistrationAndForgetsDeadServices) {
    EXPECT_EQ(nullptr, ITestPeer::tryGetService("late"));
    auto waiting = std::async(std::launch::async, [] {
        return android::hardware::details::getRawServiceInternal(ITestPeer::descriptor, "late",
                                                                 true, false);
    });
    auto server = serve("late");
    ASSERT_EQ(std::future_status::ready, waiting.wait_for(10s));
    sp<IBase> found = waiting.get();
    ASSERT_NE(nullptr, found);
    EXPECT_TRUE(found->ping().isOk());
    server->kill();
    ASSERT_TRUE(server->waitExit(10s));
    EXPECT_EQ(nullptr, ITestPeer::tryGetService("late"));
    EXPECT_EQ(nullptr, ITestPeer::tryGetService("../late"));
}

TEST_F(TransportTest, NotificationsReportRegistrations) {
    struct Notification : public IServiceNotification {
        Return<void> onRegistration(const hidl_string& fqName, const hidl_string& name,
                                    bool preexisting) override {
            std::lock_guard<std::mutex> lock(mutex);
            seen.push_back(fqName.str() + "/" + name.str() + (preexisting ? " old" : " new"));
            return Void();
        }
        std::vector<std::string> list() {
            std::lock_guard<std::mutex> lock(mutex);
            return seen;
        }
        std::mutex mutex;
        std::vector<std::string> seen;
    };
    sp<Notification> notification = new Notification();
    ASSERT_TRUE(android::hardware::details::registerForNotificationsInternal(
            ITestPeer::descriptor, "watched", notification));
    auto server = serve("watched");
    const std::string expected = std::string(ITestPeer::descriptor) + "/watched";
    EXPECT_TRUE(WaitFor([&] { return notification->list().size() == 1; }));
    EXPECT_EQ(std::vector<std::string>{expected + " new"}, notification->list());

    sp<Notification> later = new Notification();
    ASSERT_TRUE(android::hardware::details::registerForNotificationsInternal(ITestPeer::descriptor,
                                                                             "watched", later));
    EXPECT_TRUE(WaitFor([&] { return later->list().size() == 1; }));
    EXPECT_EQ(std::vector<std::string>{expected + " old"}, later->list());
}

TEST_F(TransportTest, ListProgramShowsAndPingsRegistrations) {
    auto server = serve("listed");
    ASSERT_NE(nullptr, waitForPeer("listed"));
    ChildProcess list({BIN_DIR "/hidl_list"}, root.path() + "/list.log");
    int status = -1;
    ASSERT_TRUE(list.waitExit(10s, &status));
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << list.log();
    EXPECT_NE(std::string::npos, list.log().find(std::string(ITestPeer::descriptor) +
                                                 "/listed pid " + std::to_string(server->pid())))
            << list.log();
    EXPECT_NE(std::string::npos, list.log().find(" us\n")) << list.log();
}

// ---- Peers that stall, trickle, stop reading or die must not hold anyone else up ---------------

namespace {

using android::FAILED_TRANSACTION;
using android::base::unique_fd;
using android::hardware::IBinder;
using android::hardware::Parcel;

std::string endpointOf(const sp<IBase>& object) {
    return android::hardware::toBinder(object)->remoteBinder()->endpoint();
}

// Runs |call| on a thread of its own and says whether it finished within |limit|; a call that
// hangs is left behind rather than hanging the test.
bool finishesWithin(std::function<void()> call, milliseconds limit) {
    auto done = std::make_shared<std::atomic<bool>>(false);
    std::thread([call = std::move(call), done]() {
        call();
        *done = true;
    }).detach();
    return WaitFor([&] { return done->load(); }, limit);
}

// An endpoint of this process that listens and never accepts, its backlog already full (backlog
// 0 takes one connection; its own fills it), and a proxy for an object there.
struct DeafEndpoint {
    explicit DeafEndpoint(const std::string& name)
        : endpoint("hwbinder:" + std::to_string(getpid()) + ":" + name),
          listener(socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0)) {
        sockaddr_un addr{};
        addr.sun_family = AF_UNIX;
        memcpy(addr.sun_path + 1, endpoint.data(), endpoint.size());
        socklen_t len = offsetof(sockaddr_un, sun_path) + 1 + endpoint.size();
        EXPECT_EQ(0, bind(listener, reinterpret_cast<sockaddr*>(&addr), len));
        EXPECT_EQ(0, listen(listener, 0));
        EXPECT_EQ(android::OK, android::hardware::connectEndpoint(endpoint, &filler));
        sp<IBinder> binder;
        EXPECT_EQ(android::OK, ProcessState::self()->unflattenBinder(endpoint, 1, false, &binder));
        proxy = android::hardware::fromBinder<IBase, android::hidl::base::V1_0::BpHwBase,
                                              android::hidl::base::V1_0::BnHwBase>(binder);
    }
    // Accepts what is waiting (the filler first); false when nothing is.
    bool acceptOne() {
        unique_fd c(accept4(listener, nullptr, nullptr, SOCK_CLOEXEC));
        if (c < 0) return false;
        accepted.push_back(std::move(c));
        return true;
    }

    const std::string endpoint;
    unique_fd listener;
    unique_fd filler;
    std::vector<unique_fd> accepted;
    sp<IBase> proxy;
};

// The bytes of a two-way echo call of |text| to object 1, as a client would send them.
std::vector<uint8_t> echoMessage(const std::string& text) {
    Parcel call;
    call.writeInterfaceToken(ITestPeer::descriptor);
    android::hardware::writeString(&call, hidl_string(text));
    std::vector<uint8_t> wire(32 + call.dataSize());
    android::hardware::MessageHeader header{
            android::hardware::kMessageMagic,       1, 1, ITestPeer::kEcho, 0,
            static_cast<uint32_t>(call.dataSize()), 0};
    memcpy(wire.data(), &header, sizeof(header));
    memcpy(wire.data() + 32, call.data(), call.dataSize());
    return wire;
}

}  // namespace

TEST_F(TransportTest, StalledAndTricklingSendersDelayNoOtherCall) {
    auto server = serve("peer");  // one binder thread
    sp<ITestPeer> peer = waitForPeer("peer");
    ASSERT_NE(nullptr, peer);
    const std::string endpoint = endpointOf(peer);

    // Half a header, with a descriptor attached: the write end of a pipe whose read end tells
    // when the server closed what came with the stalled message.
    int pipeFds[2];
    ASSERT_EQ(0, pipe2(pipeFds, O_CLOEXEC | O_NONBLOCK));
    unique_fd pipeRead(pipeFds[0]), pipeWrite(pipeFds[1]);
    unique_fd half;
    ASSERT_EQ(android::OK, android::hardware::connectEndpoint(endpoint, &half));
    {
        uint8_t bytes[16] = {'H', 'W', 'B', '1', 1};
        iovec iov{bytes, sizeof(bytes)};
        alignas(cmsghdr) char control[CMSG_SPACE(sizeof(int))];
        msghdr msg{};
        msg.msg_iov = &iov;
        msg.msg_iovlen = 1;
        msg.msg_control = control;
        msg.msg_controllen = sizeof(control);
        cmsghdr* c = CMSG_FIRSTHDR(&msg);
        c->cmsg_level = SOL_SOCKET;
        c->cmsg_type = SCM_RIGHTS;
        c->cmsg_len = CMSG_LEN(sizeof(int));
        int fd = pipeWrite.get();
        memcpy(CMSG_DATA(c), &fd, sizeof(fd));
        ASSERT_EQ(16, sendmsg(half, &msg, MSG_NOSIGNAL));
    }
    pipeWrite.reset();

    // A trickle: a well-formed echo call, one byte at a time.
    const std::vector<uint8_t> wire = echoMessage("trickled");
    unique_fd trickle;
    ASSERT_EQ(android::OK, android::hardware::connectEndpoint(endpoint, &trickle));
    std::atomic<bool> stop{false};
    std::thread trickler([&] {
        for (size_t i = 0; i + 1 < wire.size() && !stop; ++i) {
            if (send(trickle, &wire[i], 1, MSG_NOSIGNAL) != 1) return;
            std::this_thread::sleep_for(100ms);
        }
    });

    // While both stay connected, every call of another client is served at once.
    for (int i = 0; i < 10; ++i) {
        auto start = std::chrono::steady_clock::now();
        EXPECT_EQ("x", static_cast<hidl_string>(peer->echo("x")).str());
        EXPECT_LT(std::chrono::steady_clock::now() - start, 1s) << "call " << i;
        std::this_thread::sleep_for(100ms);
    }

    // The stalled sender is dropped after a while and what it sent is closed with it.
    char byte;
    EXPECT_EQ(-1, read(pipeRead, &byte, 1)) << "the server holds the write end meanwhile";
    EXPECT_TRUE(WaitFor(
            [&] {
                ssize_t r = recv(half, &byte, 1, MSG_DONTWAIT);
                return r == 0 || (r < 0 && errno != EAGAIN);
            },
            8s));
    EXPECT_EQ(0, read(pipeRead, &byte, 1));
    stop = true;
    trickler.join();
}

// A loop of one thread leaves its connections armed while it serves them; a second thread that
// joins must not find one that is being served ready again and again. Here the loop's one thread
// serves a call when the second joins, and the same connection sends another call meanwhile, so
// it stays readable: the second thread waits instead of spinning, and both are answered in order.
TEST_F(TransportTest, SecondLoopThreadWaitsWhileAConnectionIsServed) {
    auto server = start({"serve-late", "late"}, "late.log");
    sp<ITestPeer> peer = waitForPeer("late");
    ASSERT_NE(nullptr, peer);
    unique_fd fd;
    ASSERT_EQ(android::OK, android::hardware::connectEndpoint(endpointOf(peer), &fd));
    Parcel sleep;
    sleep.writeInterfaceToken(ITestPeer::descriptor);
    sleep.writeInt32(800);
    auto call = [&] {
        return android::hardware::sendMessage(fd, android::hardware::MessageKind::kTransaction, 1,
                                              ITestPeer::kSleepMs, 0,
                                              android::hardware::MessageBody(&sleep), {});
    };
    ASSERT_EQ(android::OK, call());
    ASSERT_TRUE(server->waitForLog("sleepMs: start 800"));
    server->kill(SIGUSR1);
    ASSERT_TRUE(server->waitForLog("joining a second binder thread"));
    ASSERT_EQ(android::OK, call());
    const uint64_t before = cpuNanoseconds(server->pid());
    android::hardware::Message reply;
    ASSERT_EQ(android::OK, android::hardware::receiveMessage(fd, &reply));
    EXPECT_EQ(0u, reply.header.code);
    EXPECT_LT(cpuNanoseconds(server->pid()) - before, 100'000'000u)
            << "a binder thread spun while the first call was served";
    ASSERT_EQ(android::OK, android::hardware::receiveMessage(fd, &reply));
    EXPECT_EQ(0u, reply.header.code);
    // One call at a time on a connection, however many threads there are.
    EXPECT_EQ(1, static_cast<int32_t>(peer->maxConcurrency()));
}

TEST_F(TransportTest, ReplyTheCallerDoesNotReadBlocksNoBinderThread) {
    auto server = serve("peer");
    sp<ITestPeer> peer = waitForPeer("peer");
    ASSERT_NE(nullptr, peer);
    // Ask for a reply of 1 MiB less a little, far more than a socket holds, and never read it.
    Parcel call;
    call.writeInterfaceToken(ITestPeer::descriptor);
    android::hardware::writeString(&call, hidl_string(std::string(1000 * 1000, 'r')));
    unique_fd reader;
    ASSERT_EQ(android::OK, android::hardware::connectEndpoint(endpointOf(peer), &reader));
    ASSERT_EQ(android::OK, android::hardware::sendMessage(
                                   reader, android::hardware::MessageKind::kTransaction, 1,
                                   ITestPeer::kEcho, 0, android::hardware::MessageBody(&call), {}));
    // Once the server has started on the reply, the rest of it waits for a reader.
    pollfd replying{reader.get(), POLLIN, 0};
    ASSERT_EQ(1, poll(&replying, 1, 10000));
    for (int i = 0; i < 5; ++i) {
        auto start = std::chrono::steady_clock::now();
        EXPECT_EQ("x", static_cast<hidl_string>(peer->echo("x")).str());
        EXPECT_LT(std::chrono::steady_clock::now() - start, 1s) << "call " << i;
    }
}

TEST_F(TransportTest, CallbackWhoseEndpointNeverAcceptsDelaysNobody) {
    auto server = serve("peer");
    sp<ITestPeer> peer = waitForPeer("peer");
    ASSERT_NE(nullptr, peer);
    DeafEndpoint deaf("deaf");
    std::atomic<int32_t> accepted{-1};
    EXPECT_TRUE(finishesWithin([&] { accepted = peer->poke(deaf.proxy, 20); }, 2s));
    EXPECT_EQ(20, accepted.load());  // queued, to go when the endpoint accepts
    auto start = std::chrono::steady_clock::now();
    EXPECT_EQ("x", static_cast<hidl_string>(peer->echo("x")).str());
    EXPECT_LT(std::chrono::steady_clock::now() - start, 1s);
}

// The death watch on a callback never waits for its endpoint: it is made once the endpoint takes
// a connection, and an endpoint that takes none for 5 s is taken for dead.
TEST_F(TransportTest, DeathWatchOnAFullBacklogHoldsNoBinderThread) {
    auto server = serve("peer");  // one binder thread
    sp<ITestPeer> peer = waitForPeer("peer");
    ASSERT_NE(nullptr, peer);
    for (bool acceptsLater : {true, false}) {
        SCOPED_TRACE(acceptsLater ? "accepts later" : "never accepts");
        DeafEndpoint deaf(acceptsLater ? "late" : "never");
        const int32_t deaths = peer->deathCount();
        const auto linked = std::chrono::steady_clock::now();
        std::atomic<bool> watching{false};
        ASSERT_TRUE(finishesWithin([&] { watching = peer->watch(deaf.proxy, 3); }, 2s))
                << "the server waits in connect() while the backlog stays full";
        EXPECT_TRUE(watching.load());
        auto start = std::chrono::steady_clock::now();
        EXPECT_EQ("x", static_cast<hidl_string>(peer->echo("x")).str());
        EXPECT_LT(std::chrono::steady_clock::now() - start, 1s);
        if (acceptsLater) {
            // Room in the backlog: the server's watch connection comes in, and ends when the
            // endpoint goes.
            ASSERT_TRUE(deaf.acceptOne());
            ASSERT_TRUE(WaitFor([&] { return deaf.acceptOne(); }, 4s));
            EXPECT_EQ(deaths, static_cast<int32_t>(peer->deathCount()));
            deaf.accepted.clear();
            deaf.listener.reset();
            EXPECT_TRUE(WaitFor(
                    [&] { return static_cast<int32_t>(peer->deathCount()) == deaths + 1; }));
        } else {
            ASSERT_TRUE(WaitFor(
                    [&] { return static_cast<int32_t>(peer->deathCount()) == deaths + 1; }, 15s));
            EXPECT_GE(std::chrono::steady_clock::now() - linked, 4900ms);
            EXPECT_TRUE(server->waitForLog(" took no connection for 5 s")) << server->log();
        }
    }
}

// One process holds at most 64 connections to another: past that the server closes new ones at
// once and says so once, and keeps serving the ones it holds and other processes.
TEST_F(TransportTest, ConnectionsPastTheBoundAreRefused) {
    auto server = serve("peer");
    sp<ITestPeer> peer = waitForPeer("peer");
    ASSERT_NE(nullptr, peer);
    const std::string endpoint = endpointOf(peer);
    constexpr int kOpened = 200;
    std::vector<unique_fd> held(kOpened);
    for (auto& fd : held) ASSERT_EQ(android::OK, android::hardware::connectEndpoint(endpoint, &fd));
    auto refused = [&] {
        int n = 0;
        for (const auto& fd : held) {
            char byte;
            n += recv(fd, &byte, 1, MSG_DONTWAIT | MSG_PEEK) == 0 ? 1 : 0;
        }
        return n;
    };
    EXPECT_TRUE(WaitFor([&] { return refused() >= kOpened - 64; })) << refused() << " refused";
    EXPECT_LE(refused(), kOpened - 60);  // this process's own few connections count too
    const std::string logged = "refusing further connections from pid " + std::to_string(getpid());
    ASSERT_TRUE(server->waitForLog(logged)) << server->log();
    const std::string log = server->log();
    EXPECT_EQ(log.find(logged), log.rfind(logged)) << "logged once";

    // The first connection was admitted: a call on it is served.
    const std::vector<uint8_t> call = echoMessage("kept");
    ASSERT_EQ(static_cast<ssize_t>(call.size()), send(held[0], call.data(), call.size(), 0));
    pollfd answered{held[0].get(), POLLIN, 0};
    ASSERT_EQ(1, poll(&answered, 1, 10000));
    android::hardware::Message reply;
    ASSERT_EQ(android::OK, android::hardware::receiveMessage(held[0], &reply));
    EXPECT_EQ(static_cast<uint32_t>(android::hardware::MessageKind::kReply), reply.header.kind);
    EXPECT_EQ(0u, reply.header.code);
    // Another process is served meanwhile.
    auto other = start({"sleeper", "peer", "0"}, "other.log");
    int status = -1;
    ASSERT_TRUE(other->waitExit(10s, &status));
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << other->log();
}

// The bound is on connections held at a time: a client that opens, uses and closes connections
// one after another, far more than 64 over its life, is served on every one.
TEST_F(TransportTest, ConnectionsOpenedAndClosedOneAfterAnotherAreAllServed) {
    auto server = serve("peer");
    sp<ITestPeer> peer = waitForPeer("peer");
    ASSERT_NE(nullptr, peer);
    const std::string endpoint = endpointOf(peer);
    const std::vector<uint8_t> call = echoMessage("again");
    for (int i = 0; i < 300; ++i) {
        unique_fd fd;
        ASSERT_EQ(android::OK, android::hardware::connectEndpoint(endpoint, &fd));
        ASSERT_EQ(static_cast<ssize_t>(call.size()), send(fd, call.data(), call.size(), 0));
        android::hardware::Message reply;
        ASSERT_EQ(android::OK, android::hardware::receiveMessage(fd, &reply)) << "connection " << i;
        EXPECT_EQ(0u, reply.header.code);
    }
    EXPECT_EQ(server->log().find("refusing"), std::string::npos) << server->log();
}

// A server with no descriptor left cannot accept: it takes the waiting connection through its
// spare descriptor and closes it, says so once, and does not spin on a listener that stays ready.
TEST_F(TransportTest, ServerOutOfDescriptorsClosesWaitingConnectionsWithoutSpinning) {
    auto server = start({"serve-full", "full"}, "full.log");
    sp<ITestPeer> peer = waitForPeer("full");
    ASSERT_NE(nullptr, peer);
    ASSERT_TRUE(server->waitForLog("descriptors full after ")) << server->log();
    const std::string endpoint = endpointOf(peer);
    const auto start = std::chrono::steady_clock::now();
    const uint64_t cpuBefore = cpuNanoseconds(server->pid());
    for (int i = 0; i < 3; ++i) {
        unique_fd waiting;
        ASSERT_EQ(android::OK, android::hardware::connectEndpoint(endpoint, &waiting));
        EXPECT_TRUE(WaitFor(
                [&] {
                    char byte;
                    return recv(waiting, &byte, 1, MSG_DONTWAIT) == 0;
                },
                5s))
                << "connection " << i << " was never taken";
    }
    const double wall =
            std::chrono::duration<double, std::nano>(std::chrono::steady_clock::now() - start)
                    .count();
    EXPECT_LT((cpuNanoseconds(server->pid()) - cpuBefore) / wall, 0.5);
    const std::string shed = "closing a connection as it is accepted: Too many open files";
    ASSERT_TRUE(server->waitForLog(shed)) << server->log();
    const std::string log = server->log();
    EXPECT_EQ(log.find(shed), log.rfind(shed)) << "logged once";
}

TEST_F(TransportTest, OnewayCallsToAStoppedProcessFailOnceItsQueueIsFull) {
    auto server = serve("peer");
    sp<ITestPeer> peer = waitForPeer("peer");
    ASSERT_NE(nullptr, peer);
    ASSERT_TRUE(peer->ping().isOk());
    server->kill(SIGSTOP);
    int accepted = 0;
    android::status_t failure = android::OK;
    auto slowest = std::chrono::steady_clock::duration::zero();
    const bool finished = finishesWithin(
            [&] {
                for (int i = 0; i < 100000 && failure == android::OK; ++i) {
                    auto start = std::chrono::steady_clock::now();
                    Return<void> ret = peer->notifySyspropsChanged();
                    slowest = std::max(slowest, std::chrono::steady_clock::now() - start);
                    if (ret.isOk()) {
                        accepted++;
                    } else {
                        failure = ret.getStatus().transactionError();
                    }
                }
            },
            20s);
    ASSERT_TRUE(finished) << "a oneway call blocked";
    EXPECT_EQ(FAILED_TRANSACTION, failure);
    EXPECT_LT(slowest, 1s);
    // Once the process runs again, every call that was accepted arrives.
    server->kill(SIGCONT);
    EXPECT_TRUE(WaitFor([&] { return static_cast<int32_t>(peer->onewayCount()) == accepted; }));
    EXPECT_TRUE(peer->notifySyspropsChanged().isOk());
}

TEST_F(TransportTest, ProcessThatDiesHoldingAnObjectGivesItsReferenceBack) {
    auto server = serve("peer");
    sp<ITestPeer> peer = waitForPeer("peer");
    ASSERT_NE(nullptr, peer);
    const size_t before = RuntimeTestAccess::exportedObjectCount();
    {
        sp<CountingCallback> callback = new CountingCallback();
        wp<CountingCallback> weak = callback;
        ASSERT_TRUE(static_cast<bool>(peer->watch(callback, 7)));  // the peer keeps it
        callback.clear();
        ASSERT_NE(nullptr, weak.promote().get());
    }
    EXPECT_EQ(before + 1, RuntimeTestAccess::exportedObjectCount());
    server->kill();
    EXPECT_TRUE(WaitFor([&] { return RuntimeTestAccess::exportedObjectCount() == before; }));
}

TEST_F(TransportTest, RegistryFilesAreReadableWhateverTheUmask) {
    mode_t old = umask(0);
    auto server = serve("peer");
    sp<ITestPeer> peer = waitForPeer("peer");
    umask(old);
    ASSERT_NE(nullptr, peer);
    struct stat st {};
    ASSERT_EQ(
            0,
            stat((root.path() + "/dev/hwservicemanager/" + ITestPeer::descriptor + "/peer").c_str(),
                 &st));
    EXPECT_EQ(0644u, st.st_mode & 0777);
}
