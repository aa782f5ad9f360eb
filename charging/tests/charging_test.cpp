// The charging-control interface between processes: a client here, the sample service started
// from build/bin in a fresh device root.

#include <android-base/file.h>
#include <android-base/unique_fd.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <hidl/HidlBinderSupport.h>
#include <hidl_testing/CallTimes.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/wait.h>
#include <testing/ChildProcess.h>
#include <testing/TempDeviceRoot.h>
#include <testing/WaitFor.h>
#include <vendor/vantor/vantor_battery/1.1/IVantorBattery.h>

#include <chrono>
#include <memory>

using namespace std::chrono_literals;
using android::BAD_TYPE;
using android::NOT_ENOUGH_DATA;
using android::OK;
using android::sp;
using android::status_t;
using android::UNKNOWN_TRANSACTION;
using android::wp;
using android::hardware::hidl_array;
using android::hardware::hidl_death_recipient;
using android::hardware::hidl_handle;
using android::hardware::hidl_string;
using android::hardware::hidl_vec;
using android::hardware::IBinder;
using android::hardware::Parcel;
using android::hardware::Return;
using android::hidl::base::V1_0::IBase;
using testing_support::ChildProcess;
using testing_support::WaitFor;
using vendor::vantor::vantor_battery::V1_0::Result;
namespace V1_0 = vendor::vantor::vantor_battery::V1_0;
namespace V1_1 = vendor::vantor::vantor_battery::V1_1;

namespace {

class ChargingTest : public ::testing::Test {
  protected:
    std::unique_ptr<ChildProcess> startService(const std::vector<std::string>& extra = {},
                                               const std::string& instance = "default") {
        std::vector<std::string> args{BIN_DIR "/vantor_battery_service", "--instance", instance};
        args.insert(args.end(), extra.begin(), extra.end());
        return std::make_unique<ChildProcess>(args, root.path() + "/service-" + instance + ".log");
    }
    template <typename I>
    sp<I> waitFor(const std::string& instance = "default") {
        sp<I> service;
        WaitFor([&] { return (service = I::tryGetService(instance)) != nullptr; });
        return service;
    }
    // Sends |data| as transaction |code| straight to the service's binder.
    status_t transact(const sp<IBase>& service, uint32_t code, const Parcel& data, Parcel* reply) {
        sp<IBinder> binder = android::hardware::toBinder(service);
        return binder->transact(code, data, reply, 0);
    }
    Result setDeadline(const sp<V1_0::IVantorBattery>& b, int32_t d) {
        Return<Result> r = b->setChargingDeadline(d);
        return r.isOk() ? static_cast<Result>(r) : Result::UNKNOWN_ERROR;
    }
    int32_t deadlineOf(const sp<V1_0::IVantorBattery>& b) {
        int32_t deadline = -1;
        b->getChargingStageAndDeadline([&](Result, const hidl_string&, int32_t d) {
             deadline = d;
         }).isOk();
        return deadline;
    }

    testing_support::TempDeviceRoot root;
};

}  // namespace

TEST_F(ChargingTest, OneZeroClientIsServedByAOneOneService) {
    auto service = startService();
    sp<V1_0::IVantorBattery> battery = waitFor<V1_0::IVantorBattery>();
    ASSERT_NE(nullptr, battery);
    EXPECT_TRUE(battery->isRemote());
    EXPECT_EQ(Result::OK, setDeadline(battery, 3600));
    EXPECT_EQ(Result::INVALID_ARGUMENT, setDeadline(battery, -1));
    hidl_string stage;
    int32_t deadline = 0;
    Result result = Result::UNKNOWN_ERROR;
    ASSERT_TRUE(
            battery->getChargingStageAndDeadline([&](Result r, const hidl_string& s, int32_t d) {
                       result = r;
                       stage = s;
                       deadline = d;
                   })
                    .isOk());
    EXPECT_EQ(Result::OK, result);
    EXPECT_EQ("adaptive", stage.str());
    EXPECT_EQ(3600, deadline);

    hidl_vec<hidl_string> chain;
    ASSERT_TRUE(battery->interfaceChain([&](const hidl_vec<hidl_string>& c) { chain = c; }).isOk());
    EXPECT_EQ((hidl_vec<hidl_string>{"vendor.vantor.vantor_battery@1.1::IVantorBattery",
                                     "vendor.vantor.vantor_battery@1.0::IVantorBattery",
                                     "android.hidl.base@1.0::IBase"}),
              chain);
    // The same object, seen as 1.1.
    sp<V1_1::IVantorBattery> battery11 = V1_1::IVantorBattery::castFrom(battery);
    ASSERT_NE(nullptr, battery11);
    EXPECT_EQ(Result::OK, static_cast<Result>(battery11->setProperty(1, 2, 3)));
}

TEST_F(ChargingTest, IdentityOfBothVersions) {
    auto service = startService();
    sp<V1_1::IVantorBattery> battery = waitFor<V1_1::IVantorBattery>();
    ASSERT_NE(nullptr, battery);
    std::string descriptor;
    ASSERT_TRUE(battery->interfaceDescriptor([&](const hidl_string& d) { descriptor = d; }).isOk());
    EXPECT_EQ("vendor.vantor.vantor_battery@1.1::IVantorBattery", descriptor);
    std::vector<std::string> hashes;
    ASSERT_TRUE(battery->getHashChain([&](const hidl_vec<hidl_array<uint8_t, 32>>& h) {
                           for (const auto& a : h) {
                               std::string s;
                               char b[3];
                               for (size_t i = 0; i < 32; ++i) {
                                   snprintf(b, sizeof(b), "%02x", a[i]);
                                   s += b;
                               }
                               hashes.push_back(s);
                           }
                       })
                        .isOk());
    EXPECT_EQ((std::vector<std::string>{
                      "97ae5a6bafb648a54603cc9e6dae2dfc767c29119f9c73d5fabb42431e1763ec",
                      "19783b3df94ff54234281ec04a266d0f5ab235ad4a1cda0bcf0566ae6db6545a",
                      "ec7fd79ed02dfa85bc499426adae3ebe23ef0524f3cd6957139324b83b18ca4c"}),
              hashes);

    // A service that offers only 1.0 is no 1.1 object.
    auto old = startService({"--version", "1.0"}, "old");
    sp<V1_0::IVantorBattery> battery10 = waitFor<V1_0::IVantorBattery>("old");
    ASSERT_NE(nullptr, battery10);
    EXPECT_EQ(nullptr, V1_1::IVantorBattery::tryGetService("old"));
    EXPECT_EQ(nullptr,
              static_cast<sp<V1_1::IVantorBattery>>(V1_1::IVantorBattery::castFrom(battery10)));
    std::vector<std::string> chain;
    ASSERT_TRUE(battery10
                        ->interfaceChain([&](const hidl_vec<hidl_string>& c) {
                            for (const auto& d : c) chain.push_back(d);
                        })
                        .isOk());
    EXPECT_EQ((std::vector<std::string>{"vendor.vantor.vantor_battery@1.0::IVantorBattery",
                                        "android.hidl.base@1.0::IBase"}),
              chain);
}

TEST_F(ChargingTest, CallbackMethodsDeliverTheirResults) {
    auto service = startService();
    sp<V1_1::IVantorBattery> battery = waitFor<V1_1::IVantorBattery>();
    ASSERT_NE(nullptr, battery);
    auto property = [&](int32_t c, int32_t i) {
        std::pair<Result, int32_t> out{Result::UNKNOWN_ERROR, -1};
        int calls = 0;
        EXPECT_TRUE(battery->getProperty(c, i,
                                         [&](Result r, int32_t v) {
                                             out = {r, v};
                                             calls++;
                                         })
                            .isOk());
        EXPECT_EQ(1, calls);
        return out;
    };
    EXPECT_EQ(std::make_pair(Result::NOT_SUPPORTED, 0), property(4, 5));
    EXPECT_EQ(Result::OK, static_cast<Result>(battery->setProperty(4, 5, -123456)));
    EXPECT_EQ(std::make_pair(Result::OK, -123456), property(4, 5));
    EXPECT_EQ(std::make_pair(Result::NOT_SUPPORTED, 0), property(5, 4));
}

TEST_F(ChargingTest, EmptyStageTravelsAsAZeroLengthString) {
    auto service = startService();
    sp<V1_0::IVantorBattery> battery = waitFor<V1_0::IVantorBattery>();
    ASSERT_NE(nullptr, battery);
    Parcel data, reply;
    data.writeInterfaceToken(V1_0::IVantorBattery::descriptor);
    ASSERT_EQ(OK, transact(battery, 2, data, &reply));
    int32_t exception = -1, deadline = -1;
    uint8_t result = 0xff;
    uint32_t length = 99;
    const void* chars = nullptr;
    ASSERT_EQ(OK, reply.readInt32(&exception));
    ASSERT_EQ(OK, reply.readUint8(&result));
    ASSERT_EQ(OK, reply.readBufferHeader(&length));
    ASSERT_EQ(OK, reply.readEmbeddedBytes(1, &chars));
    ASSERT_EQ(OK, reply.readInt32(&deadline));
    EXPECT_EQ(0, exception);
    EXPECT_EQ(0, result);
    EXPECT_EQ(0u, length);
    EXPECT_EQ('\0', *static_cast<const char*>(chars));
    EXPECT_EQ(0, deadline);
    EXPECT_EQ(0u, reply.dataAvail());
}

TEST_F(ChargingTest, RequestsWithAnotherTokenOrTooFewArgumentsAreRefused) {
    auto service = startService();
    sp<V1_1::IVantorBattery> battery = waitFor<V1_1::IVantorBattery>();
    ASSERT_NE(nullptr, battery);
    struct Case {
        uint32_t code;
        const char* token;
        int args;
        status_t expected;
    };
    const Case cases[] = {
            {1, "android.hidl.base@1.0::IBase", 1, BAD_TYPE},
            {1, "vendor.vantor.vantor_battery@1.1::IVantorBattery", 1, BAD_TYPE},
            {1, "vendor.other@1.0::IOther", 1, BAD_TYPE},
            {3, "vendor.vantor.vantor_battery@1.0::IVantorBattery", 3, BAD_TYPE},
            {1, "vendor.vantor.vantor_battery@1.0::IVantorBattery", 0, NOT_ENOUGH_DATA},
            {3, "vendor.vantor.vantor_battery@1.1::IVantorBattery", 2, NOT_ENOUGH_DATA},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.code) + " " + c.token);
        Parcel data, reply;
        data.writeInterfaceToken(c.token);
        for (int i = 0; i < c.args; ++i) data.writeInt32(777);
        EXPECT_EQ(c.expected, transact(battery, c.code, data, &reply));
        EXPECT_EQ(0u, reply.dataSize());
    }
    // The implementation was never called.
    EXPECT_EQ(0, deadlineOf(battery));
    int32_t value = -1;
    ASSERT_TRUE(battery->getProperty(777, 777, [&](Result, int32_t v) { value = v; }).isOk());
    EXPECT_EQ(0, value);
    EXPECT_TRUE(battery->ping().isOk());
}

TEST_F(ChargingTest, UnknownCodesGoToTheBaseInterface) {
    auto service = startService();
    auto old = startService({"--version", "1.0"}, "old");
    sp<V1_1::IVantorBattery> battery = waitFor<V1_1::IVantorBattery>();
    sp<V1_0::IVantorBattery> battery10 = waitFor<V1_0::IVantorBattery>("old");
    ASSERT_NE(nullptr, battery);
    ASSERT_NE(nullptr, battery10);
    struct Case {
        sp<IBase> target;
        uint32_t code;
        const char* token;
        status_t expected;
    };
    const Case cases[] = {
            {battery, 5, "vendor.vantor.vantor_battery@1.1::IVantorBattery", UNKNOWN_TRANSACTION},
            {battery, 0, "vendor.vantor.vantor_battery@1.1::IVantorBattery", UNKNOWN_TRANSACTION},
            {battery, 0x00ffffff, "android.hidl.base@1.0::IBase", UNKNOWN_TRANSACTION},
            {battery10, 3, "vendor.vantor.vantor_battery@1.1::IVantorBattery", UNKNOWN_TRANSACTION},
            // The base interface's own ping code is served by the base stub.
            {battery, IBase::kPing, "android.hidl.base@1.0::IBase", OK},
            {battery10, IBase::kPing, "android.hidl.base@1.0::IBase", OK},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.code);
        Parcel data, reply;
        data.writeInterfaceToken(c.token);
        EXPECT_EQ(c.expected, transact(c.target, c.code, data, &reply));
    }
    EXPECT_TRUE(battery->ping().isOk());
}

TEST_F(ChargingTest, BrokenCallbackRuleEndsTheServiceWithTheMessage) {
    struct Case {
        const char* mode;
        bool property;
        const char* message;
    };
    const Case cases[] = {
            {"no-callback", false,
             "getChargingStageAndDeadline: _hidl_cb not called, but must be called once."},
            {"double-callback", false,
             "getChargingStageAndDeadline: _hidl_cb called a second time, but must be called "
             "once."},
            {"no-callback", true, "getProperty: _hidl_cb not called, but must be called once."},
            {"double-callback", true,
             "getProperty: _hidl_cb called a second time, but must be called once."},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message);
        std::string instance = "broken" + std::to_string(n++);
        auto service = startService({"--misbehave", c.mode}, instance);
        sp<V1_1::IVantorBattery> battery = waitFor<V1_1::IVantorBattery>(instance);
        ASSERT_NE(nullptr, battery);
        int calls = 0;
        Return<void> ret = c.property
                                   ? battery->getProperty(1, 1, [&](Result, int32_t) { calls++; })
                                   : battery->getChargingStageAndDeadline(
                                             [&](Result, const hidl_string&, int32_t) { calls++; });
        // A second call comes after the reply went out; no call at all leaves the client with
        // a dead service.
        if (std::string(c.mode) == "double-callback") {
            EXPECT_TRUE(ret.isOk());
            EXPECT_EQ(1, calls);
        } else {
            EXPECT_TRUE(ret.isDeadObject());
            EXPECT_EQ(0, calls);
        }
        int status = 0;
        ASSERT_TRUE(service->waitExit(10s, &status));
        EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGABRT) << status;
        EXPECT_NE(std::string::npos, service->log().find(c.message)) << service->log();
        EXPECT_NE(std::string::npos,
                  service->log().find("vendor.vantor.vantor_battery@1." +
                                      std::string(c.property ? "1" : "0") + "::VantorBattery"))
                << service->log();
    }
}

TEST_F(ChargingTest, KilledServiceGivesDeadObjectAndADeathNotice) {
    struct Recipient : public hidl_death_recipient {
        void serviceDied(uint64_t c, const wp<IBase>& w) override {
            cookie = c;
            who = w.unsafe_get();
            deaths++;
        }
        std::atomic<uint64_t> cookie{0};
        std::atomic<IBase*> who{nullptr};
        std::atomic<int> deaths{0};
    };
    auto service = startService();
    sp<V1_1::IVantorBattery> battery = waitFor<V1_1::IVantorBattery>();
    ASSERT_NE(nullptr, battery);
    sp<Recipient> recipient = new Recipient();
    ASSERT_TRUE(static_cast<bool>(battery->linkToDeath(recipient, 1234)));
    service->kill();
    ASSERT_TRUE(WaitFor([&] { return recipient->deaths.load() == 1; }));
    EXPECT_EQ(1234u, recipient->cookie.load());
    EXPECT_EQ(static_cast<IBase*>(battery.get()), recipient->who.load());
    EXPECT_TRUE(battery->setChargingDeadline(5).isDeadObject());
    Return<void> r = battery->getProperty(1, 1, [](Result, int32_t) { FAIL(); });
    EXPECT_TRUE(r.isDeadObject());
}

TEST_F(ChargingTest, DescriptorCrossesInAHandle) {
    auto service = startService();
    sp<V1_1::IVantorBattery> battery = waitFor<V1_1::IVantorBattery>();
    ASSERT_NE(nullptr, battery);
    ASSERT_EQ(Result::OK, setDeadline(battery, 90));
    android::base::unique_fd memfd(memfd_create("dump", MFD_CLOEXEC));
    ASSERT_GE(memfd.get(), 0);
    native_handle_t* h = native_handle_create(1, 0);
    h->data[0] = memfd.get();
    ASSERT_TRUE(battery->debug(hidl_handle(h), {}).isOk());
    native_handle_delete(h);
    std::string dump;
    lseek(memfd, 0, SEEK_SET);
    ASSERT_TRUE(android::base::ReadFdToString(memfd, &dump));
    EXPECT_EQ("deadline: 90\nstage: \"adaptive\"\n", dump);

    // The same dump through the listing program, which hands the service its standard output.
    ChildProcess list({BIN_DIR "/hidl_list", "--debug",
                       "vendor.vantor.vantor_battery@1.0::IVantorBattery/default"},
                      root.path() + "/list.log");
    int status = -1;
    ASSERT_TRUE(list.waitExit(10s, &status));
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << list.log();
    EXPECT_EQ(dump, list.log());

    // A reader that closed its end before the dump is written costs the service nothing.
    int fds[2];
    ASSERT_EQ(0, pipe2(fds, O_CLOEXEC));
    close(fds[0]);
    android::base::unique_fd writeEnd(fds[1]);
    h = native_handle_create(1, 0);
    h->data[0] = writeEnd.get();
    EXPECT_TRUE(battery->debug(hidl_handle(h), {}).isOk());
    native_handle_delete(h);
    EXPECT_TRUE(battery->ping().isOk()) << service->log();
}

// Four clients ask for the dump again and again, each time into a full pipe they never read: the
// service's one binder thread only composes the dumps, and another client is served meanwhile.
TEST_F(ChargingTest, DumpsIntoPipesNobodyDrainsHoldNobody) {
    auto service = startService();
    sp<V1_1::IVantorBattery> battery = waitFor<V1_1::IVantorBattery>();
    ASSERT_NE(nullptr, battery);
    std::vector<std::unique_ptr<ChildProcess>> hostile;
    for (int i = 0; i < 4; ++i) {
        hostile.push_back(std::make_unique<ChildProcess>(
                std::vector<std::string>{TEST_BIN_DIR "/hidl_hostile_client", "debug",
                                         V1_1::IVantorBattery::descriptor, "default", "20"},
                root.path() + "/hostile" + std::to_string(i) + ".log"));
    }
    for (auto& h : hostile) ASSERT_TRUE(h->waitForLog("debug call 1 returned")) << h->log();
    const auto times = hidl_testing::TimeCalls(
            [battery] { (void)battery->setChargingDeadline(60).isOk(); }, 20, 10s);
    ASSERT_TRUE(times.finished) << times.summary();
    EXPECT_LT(times.median(), 100ms) << times.summary();
    EXPECT_LT(times.slowest(), 1s) << times.summary();
    RecordProperty("other_client_calls", times.summary());
    EXPECT_TRUE(service->waitForLog("debug: dump cut short after 0 of ")) << service->log();
}

TEST_F(ChargingTest, ClientProgramTalksToTheService) {
    auto service = startService();
    ASSERT_NE(nullptr, waitFor<V1_1::IVantorBattery>());
    auto run = [&](std::vector<std::string> args) {
        args.insert(args.begin(), BIN_DIR "/vantor_battery_client");
        ChildProcess client(args, root.path() + "/client.log");
        int status = -1;
        EXPECT_TRUE(client.waitExit(10s, &status));
        return std::make_pair(WIFEXITED(status) ? WEXITSTATUS(status) : -1, client.log());
    };
    EXPECT_EQ(std::make_pair(0, std::string("result OK\n")), run({"set-deadline", "60"}));
    EXPECT_EQ(std::make_pair(0, std::string("result OK stage \"adaptive\" deadline 60\n")),
              run({"--version", "1.0", "get"}));
    EXPECT_EQ(std::make_pair(1, std::string("result NOT_SUPPORTED value 0\n")),
              run({"get-property", "1", "1"}));
    EXPECT_EQ(2, run({"bogus"}).first);
    // An unknown command is refused at once, not after waiting for a service that never comes.
    auto unknown = run({"--instance", "absent", "bogus"});
    EXPECT_EQ(2, unknown.first);
    EXPECT_NE(unknown.second.find("unknown command 'bogus'\nusage:"), std::string::npos)
            << unknown.second;
    EXPECT_EQ(1, run({"--no-wait", "--instance", "absent", "ping"}).first);
    // The wait for a service that never comes has a bound.
    EXPECT_EQ(std::make_pair(1, std::string("no vendor.vantor.vantor_battery@1.1::IVantorBattery/"
                                            "absent registered within 1 s\n")),
              run({"--instance", "absent", "--timeout", "1", "get"}));
    EXPECT_EQ(2, run({"--timeout", "0", "get"}).first);
}
