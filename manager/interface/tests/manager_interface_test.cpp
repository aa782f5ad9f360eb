// The manager's interface between processes: this test is the client, manager_iface_peer serves
// a recording IManagerService in a fresh device root.

#include <android-base/file.h>
#include <android-base/unique_fd.h>
#include <cutils/native_handle.h>
#include <gtest/gtest.h>
#include <hidl/HidlTransportSupport.h>
#include <sys/mman.h>
#include <sys/wait.h>
#include <testing/ChildProcess.h>
#include <testing/TempDeviceRoot.h>
#include <testing/WaitFor.h>
#include <unistd.h>
#include <vendor/vantor_vellumix/1.0/IManagerService.h>

#include <chrono>
#include <memory>
#include <mutex>
#include <vector>

using namespace std::chrono_literals;
using android::sp;
using android::base::unique_fd;
using android::hardware::hidl_handle;
using android::hardware::hidl_string;
using android::hardware::hidl_vec;
using android::hardware::Return;
using android::hardware::Void;
using android::hidl::base::V1_0::IBase;
using testing_support::ChildProcess;
using testing_support::WaitFor;
using namespace vendor::vantor_vellumix::V1_0;

namespace {

// Records every callback as text, in arrival order.
class RecordingCallback : public IServiceStatusCallback {
  public:
    Return<void> onServiceStarted() override {
        record("started");
        sp<IManagerService> service;
        {
            std::lock_guard<std::mutex> lock(mLock);
            service = mCallInto;
        }
        // A synchronous call back into the service from inside the callback.
        if (service != nullptr) {
            Return<ThermalCondition> condition = service->getThermalCondition();
            record(condition.isOk() ? "thermal " + toString(condition) : "thermal failed");
        }
        return Void();
    }
    Return<void> onServiceStopped(int32_t exitCode) override {
        record("stopped " + std::to_string(exitCode));
        return Void();
    }
    Return<void> onServiceError(ManagerResult error) override {
        record("error " + toString(error));
        return Void();
    }

    void callIntoFromStarted(const sp<IManagerService>& service) {
        std::lock_guard<std::mutex> lock(mLock);
        mCallInto = service;
    }
    std::vector<std::string> events() {
        std::lock_guard<std::mutex> lock(mLock);
        return mEvents;
    }
    bool waitForCount(size_t n) {
        return WaitFor([&] { return events().size() >= n; }, 5s);
    }

  private:
    void record(const std::string& event) {
        std::lock_guard<std::mutex> lock(mLock);
        mEvents.push_back(event);
    }

    std::mutex mLock;
    std::vector<std::string> mEvents;
    sp<IManagerService> mCallInto;
};

// A memfd holding |content|.
unique_fd memfdWith(const std::string& content) {
    unique_fd fd(memfd_create("manager-iface-test", MFD_CLOEXEC));
    if (fd.ok()) android::base::WriteStringToFd(content, fd.get());
    return fd;
}

hidl_handle handleOf(const unique_fd& fd) {
    native_handle_t* h = native_handle_create(1, 0);
    h->data[0] = dup(fd.get());
    hidl_handle handle;
    handle.setTo(h, true);
    return handle;
}

class ManagerInterfaceTest : public ::testing::Test {
  protected:
    void SetUp() override {
        peer = std::make_unique<ChildProcess>(
                std::vector<std::string>{TEST_BIN_DIR "/manager_iface_peer"},
                root.path() + "/peer.log");
        ASSERT_TRUE(WaitFor([&] { return (manager = IManagerService::tryGetService()) != nullptr; },
                            10s));
        ASSERT_TRUE(manager->isRemote());
    }
    ManagerResult result(Return<ManagerResult> r) {
        EXPECT_TRUE(r.isOk()) << r.description();
        return r.isOk() ? static_cast<ManagerResult>(r) : ManagerResult::UNKNOWN_ERROR;
    }

    testing_support::TempDeviceRoot root;
    std::unique_ptr<ChildProcess> peer;
    sp<IManagerService> manager;
};

TEST_F(ManagerInterfaceTest, EveryMethodReachesItsSlotAndCallbacksComeBack) {
    sp<RecordingCallback> callback = new RecordingCallback();
    EXPECT_EQ(static_cast<int>(result(manager->startService(5, callback))), 105);
    EXPECT_EQ(static_cast<int>(result(manager->stopService(6))), 206);
    EXPECT_EQ(static_cast<int>(result(manager->suspend(11))), 311);
    EXPECT_EQ(static_cast<int>(result(manager->standby(7))), 407);
    EXPECT_EQ(static_cast<int>(result(manager->resume(3))), 503);
    EXPECT_EQ(static_cast<int>(result(manager->deletePath(1, "/data/x"))), 708);
    EXPECT_EQ(static_cast<int>(result(manager->useDynamicService(-1))), 899);
    Return<ThermalCondition> condition = manager->getThermalCondition();
    ASSERT_TRUE(condition.isOk());
    EXPECT_EQ(static_cast<ThermalCondition>(condition), ThermalCondition::HIGH);

    ASSERT_TRUE(callback->waitForCount(3));
    EXPECT_EQ(callback->events(),
              (std::vector<std::string>{"started", "stopped 6", "error SUSPEND_FAILED"}));

    Return<void> chain = manager->interfaceChain([](const hidl_vec<hidl_string>& c) {
        ASSERT_EQ(c.size(), 2u);
        EXPECT_EQ(std::string(c[0]), "vendor.vantor_vellumix@1.0::IManagerService");
        EXPECT_EQ(std::string(c[1]), IBase::descriptor);
    });
    EXPECT_TRUE(chain.isOk());
}

TEST_F(ManagerInterfaceTest, NullCallbackArrivesAsNull) {
    EXPECT_EQ(result(manager->startService(5, nullptr)), ManagerResult::INVALID_ARGUMENT);
}

// The peer calls onServiceStarted from inside startService on its only binder thread, and the
// callback calls the peer back synchronously. Two-way callbacks would deadlock here.
TEST_F(ManagerInterfaceTest, CallbackThatCallsTheServiceBackDoesNotDeadlock) {
    sp<RecordingCallback> callback = new RecordingCallback();
    callback->callIntoFromStarted(manager);
    EXPECT_EQ(static_cast<int>(result(manager->startService(2, callback))), 102);
    ASSERT_TRUE(callback->waitForCount(2));
    EXPECT_EQ(callback->events(), (std::vector<std::string>{"started", "thermal HIGH"}));
}

TEST_F(ManagerInterfaceTest, FilesImagesAndDumpCrossWithTheirDescriptors) {
    unique_fd a = memfdWith("/data/a.bin");
    unique_fd b = memfdWith("/etc/longer-name.cfg");
    hidl_vec<FileTransferRequest> requests(2);
    requests[0].handle = handleOf(a);
    requests[0].size = 11;
    requests[0].param = 4;
    requests[0].path = "/data/a.bin";
    requests[1].handle = handleOf(b);
    requests[1].size = 20;
    requests[1].param = 4;
    requests[1].path = "/etc/longer-name.cfg";
    EXPECT_EQ(static_cast<int>(result(manager->pushFile(4, requests))), 602);
    requests[1].param = 5;  // the peer checks each param against the service
    EXPECT_EQ(result(manager->pushFile(4, requests)), ManagerResult::PUSH_FILE_FAILED);

    FirmwareUpdateRequest update;
    for (int i = 0; i < 4; ++i) update.configs[i] = {i + 1, 8u * i, (1ull << 40) + i};
    unique_fd image = memfdWith("0123456789");
    update.image = handleOf(image);
    update.imageSize = 10;
    EXPECT_EQ(static_cast<int>(result(manager->updateFirmware(update))), 810);
    update.configs[2].size = 0;
    EXPECT_EQ(result(manager->updateFirmware(update)), ManagerResult::FIRMWARE_UPDATE_FAILED);

    unique_fd dump(memfd_create("dump", MFD_CLOEXEC));
    ASSERT_TRUE(manager->debug(handleOf(dump), hidl_vec<hidl_string>{"a", "b"}).isOk());
    std::string text;
    lseek(dump.get(), 0, SEEK_SET);
    android::base::ReadFdToString(dump.get(), &text);
    EXPECT_EQ(text, "options=2\n");
}

TEST_F(ManagerInterfaceTest, CallsAfterThePeerDiedFailAsDeadObject) {
    peer->kill();
    ASSERT_TRUE(peer->waitExit(5s));
    Return<ManagerResult> r = manager->stopService(1);
    EXPECT_TRUE(r.isDeadObject());
}

}  // namespace

// The peer takes an option for what it is, never for an instance name to register and serve.
TEST(ManagerIfacePeerTest, OptionsAreNoInstanceNames) {
    testing_support::TempDeviceRoot root;
    const std::pair<const char*, int> cases[] = {{"--help", 0}, {"-h", 0}, {"--bogus", 2}};
    for (const auto& [option, status] : cases) {
        ChildProcess peer({TEST_BIN_DIR "/manager_iface_peer", option}, root.path() + "/peer.log");
        int exit = -1;
        ASSERT_TRUE(peer.waitExit(10s, &exit)) << option;
        EXPECT_TRUE(WIFEXITED(exit) && WEXITSTATUS(exit) == status) << option;
        EXPECT_NE(peer.log().find("usage: manager_iface_peer [INSTANCE]"), std::string::npos)
                << peer.log();
        EXPECT_EQ(IManagerService::tryGetService(option), nullptr) << option;
    }
}
