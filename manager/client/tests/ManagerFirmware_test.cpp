// Firmware update against the simulator's driver: the update buffer, its finalisation, and the
// power cycle that makes the new firmware run.

#include <android/log.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <testing/WaitFor.h>
#include <unistd.h>

#include <string>

#include "FileTestSupport.h"
#include "IonMap.h"
#include "ManagerTestSupport.h"
#include "platform/DevicePath.h"

using namespace std::chrono_literals;

namespace android {
namespace NimboManager {
namespace {

using nimbo_sim::Chip;
using testing_support::WaitFor;

constexpr const char* kOldVersion = "NIMBO-SIM-VER-01.042.007";  // 24 characters
constexpr const char* kNewVersion = "NIMBO-SIM-VER-01.042.008";

class ManagerFirmwareTest : public ManagerWithChipTest {
  protected:
    void SetUp() override { ASSERT_TRUE(sim.chip().setFwVersion(kOldVersion)); }

    // An image whose slot 0 starts with |version|, in a buffer of |bufferSize| bytes.
    void makeImage(const std::string& version, size_t bufferSize = 0) {
        image = version + "\n" + std::string(5000, 'i');
        buffer = NewBuffer(image, bufferSize);
        request.configs[0] = {7, 0, image.size()};
        request.configs[1] = {2, 4096, 100};
        request.configs[3] = {-1, 0, 0};
        request.image = HandleOf(buffer.get());
        request.imageSize = image.size();
    }
    ManagerResult update() { return call(manager->updateFirmware(request)); }
    int restarts() { return static_cast<int>(logs.count("[TIME_LOGGER] powerOff begins ")); }

    std::string image;
    base::unique_fd buffer;
    FirmwareUpdateRequest request;
};

TEST_F(ManagerFirmwareTest, VersionTexts) {
    struct Case {
        std::string text;
        int major;
        int minor;
        bool valid;
    };
    const Case cases[] = {
            {"NIMBO-SIM-VER-01.002.001", 2, 1, true},
            {"NIMBO-SIM-VER-01.001.009", 1, 9, true},
            {std::string("NIMBO-SIM.3.1.042.007\0\0\0", 24), 0, 0, false},  // short: zeros trail
            {"N/A", 0, 0, false},
            {"NIMBO-SIM-VER-01.abc.001", 0, 0, false},  // not a number: refused, not fatal
            {"NIMBO-SIM-VER-01. 12.-01", 12, -1, true},
            {"1.2.3.", 0, 0, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text.c_str());
        logs.clear();
        ManagerServer::NumericVersion v = ManagerServer::parseNumericVersion(c.text);
        EXPECT_EQ(v.major, c.major);
        EXPECT_EQ(v.minor, c.minor);
        EXPECT_EQ(logs.count("extractNumericVersion: Invalid version string: " +
                             std::string(c.text.c_str())),
                  c.valid ? 0u : 1u);
    }
}

// Refused versions need no manager lock: here the status thread holds it, inside a client's
// callback, while the update is refused.
TEST_F(ManagerFirmwareTest, UnfitVersionIsRefusedWithoutTheManagerLock) {
    startUp();
    sp<RecordingCallback> callback = new RecordingCallback();
    ASSERT_EQ(call(manager->startService(5, callback)), ManagerResult::OK);
    ASSERT_TRUE(callback->waitForEvents(1));  // started
    callback->holdErrors(true);
    ASSERT_EQ(sim.manager().sendStatus(5, 3, 0), 0);
    ASSERT_TRUE(callback->waitForEvents(2));
    makeImage(kNewVersion);

    ASSERT_TRUE(sim.chip().setFwVersion("NIMBO-SIM-VER-01.001.009"));
    EXPECT_EQ(update(), ManagerResult::FIRMWARE_UPDATE_FAILED);
    EXPECT_TRUE(logged(ANDROID_LOG_INFO, "updateFirmware: Updating firmware on Nimbo."));
    EXPECT_TRUE(logged(ANDROID_LOG_INFO,
                       "updateFirmware: Skipping update due to not meeting installation "
                       "preconditions."));
    sim.chip().failRequests(Chip::Request::kFwVersion, EIO, 1);
    EXPECT_EQ(update(), ManagerResult::FIRMWARE_UPDATE_FAILED);
    EXPECT_TRUE(logged(ANDROID_LOG_ERROR, "extractNumericVersion: Invalid version string: N/A"));
    callback->holdErrors(false);
    EXPECT_EQ(sim.updateBuffer().finalisations(), 0);
}

// The lowest running version an update accepts: major (the second-to-last component) 2, minor 0.
TEST_F(ManagerFirmwareTest, OldestAcceptedVersionIsUpdatedAndTheOneBelowItIsNot) {
    startUp();
    const struct {
        const char* running;
        ManagerResult result;
    } cases[] = {
            {"NIMBO-SIM-VER-01.002.000", ManagerResult::OK},
            {"NIMBO-SIM-VER-01.001.999", ManagerResult::FIRMWARE_UPDATE_FAILED},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.running);
        ASSERT_TRUE(sim.chip().setFwVersion(c.running));
        makeImage(kNewVersion);
        const int finalisations = sim.updateBuffer().finalisations();
        EXPECT_EQ(update(), c.result);
        EXPECT_EQ(sim.updateBuffer().finalisations(),
                  finalisations + (c.result == ManagerResult::OK ? 1 : 0));
    }
}

TEST_F(ManagerFirmwareTest, UpdateWithNoServiceRestartsTheChipAtOnce) {
    startUp();
    makeImage(kNewVersion);
    const int before = restarts();
    EXPECT_EQ(update(), ManagerResult::OK);
    for (const char* step :
         {"get ION FD: ", "get ION handle: ", "get ION mapping FD: ", "memmory map ION fd: "}) {
        EXPECT_EQ(logs.count(std::string("PrepareUpdateBuffer: ") + step + "success"), 1u);
    }
    EXPECT_EQ(logs.count("UpdateFirmware: slot 0, slot_type: 7, offset: 0, size: " +
                         std::to_string(image.size())),
              1u);
    EXPECT_EQ(logs.count("UpdateFirmware: slot 3, slot_type: -1, offset: 0, size: 0"), 1u);
    auto slots = sim.updateBuffer().lastSlots();
    EXPECT_EQ(slots[1].slotType, 2);
    EXPECT_EQ(slots[1].offset, 4096u);
    EXPECT_EQ(slots[1].size, 100u);
    EXPECT_TRUE(logged(ANDROID_LOG_INFO, "Make updated firmware effective by rebooting Nimbo."));
    EXPECT_EQ(restarts(), before + 1);
    EXPECT_EQ(sim.chip().fwVersion(), kNewVersion);
    EXPECT_EQ(sim.chip().state(), Chip::SUSPEND);
    EXPECT_EQ(manager->getNimboState(), ManagerServer::SUSPEND);
    EXPECT_NE(manager->dumpState().find("firmware update pending: no"), std::string::npos);
    // The image's mapping and every ION handle were given back. The loader gives its handle back
    // by closing its ION client, which the simulated device notices on its own thread.
    EXPECT_TRUE(WaitFor([&] { return sim.ion().handlesHeld() == 0; })) << sim.ion().handlesHeld();
}

TEST_F(ManagerFirmwareTest, UpdateWithARunningServiceWaitsForTheLastStop) {
    startUp();
    sp<RecordingCallback> callback = new RecordingCallback();
    ASSERT_EQ(call(manager->startService(5, callback)), ManagerResult::OK);
    makeImage(kNewVersion);
    const int before = restarts();
    EXPECT_EQ(update(), ManagerResult::OK);
    EXPECT_TRUE(logged(ANDROID_LOG_INFO,
                       "Waiting to do firmware update until all services are stopped."));
    EXPECT_EQ(restarts(), before);
    EXPECT_EQ(sim.chip().fwVersion(), kOldVersion);
    EXPECT_NE(manager->dumpState().find("firmware update pending: yes"), std::string::npos);

    ASSERT_EQ(call(manager->stopService(5)), ManagerResult::OK);
    ASSERT_TRUE(WaitFor([&] { return sim.chip().fwVersion() == kNewVersion; }, 10s));
    ASSERT_TRUE(WaitFor([&] { return manager->getNimboState() == ManagerServer::SUSPEND; }, 10s));
    EXPECT_EQ(restarts(), before + 1);
    EXPECT_NE(manager->dumpState().find("firmware update pending: no"), std::string::npos);

    // The restart was done: the next last stop only suspends the chip.
    ASSERT_EQ(call(manager->startService(5, callback)), ManagerResult::OK);
    ASSERT_EQ(call(manager->stopService(5)), ManagerResult::OK);
    ASSERT_TRUE(callback->waitForEvents(4));  // started, stopped, started, stopped
    ASSERT_TRUE(WaitFor([&] { return manager->getNimboState() == ManagerServer::SUSPEND; }, 10s));
    EXPECT_EQ(restarts(), before + 1);
    EXPECT_EQ(logs.count("Make updated firmware effective by rebooting Nimbo."), 1u);
}

TEST_F(ManagerFirmwareTest, RefusedUpdatesLeaveTheChipAlone) {
    startUp();
    struct Case {
        const char* name;
        std::function<void()> arrange;
        std::string line;
    };
    const Case cases[] = {
            {"no descriptor", [&] { request.image = HandleOf(-1); }, "updateFirmware: Bad file."},
            {"size 0", [&] { request.imageSize = 0; }, "updateFirmware: Bad file."},
            {"size past the buffer", [&] { request.imageSize = 64 * 1024; },
             "updateFirmware: Failed to map ion buffer."},
            {"larger than the update buffer",
             [&] {
                 makeImage(kNewVersion, 0x2000000 + 4096);
                 request.imageSize = 0x2000000 + 1;
             },
             "updateFirmware: Failed to write assets to update buffer -22"},
            {"finalisation refused", [&] { sim.updateBuffer().failNextFinalise(EIO); },
             "updateFirmware: Update finalization failed: -5"},
            {"no state device",
             [&] { ASSERT_EQ(unlink(platform::DevicePath("/dev/kpx_sm").c_str()), 0); },
             "updateFirmware: Failed to prepare firmware update buffer -2"},
    };
    const int before = restarts();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        logs.clear();
        makeImage(kNewVersion);
        c.arrange();
        EXPECT_EQ(update(), ManagerResult::FIRMWARE_UPDATE_FAILED);
        EXPECT_TRUE(logged(ANDROID_LOG_ERROR, c.line)) << logs.dump();
    }
    // The last case: every step of the preparation reports its failure.
    for (const char* step :
         {"get ION FD: ", "get ION handle: ", "get ION mapping FD: ", "memmory map ION fd: "}) {
        EXPECT_TRUE(logs.contains(ANDROID_LOG_INFO, "nimbo_manager_files_test",
                                  std::string("PrepareUpdateBuffer: ") + step + "failure"))
                << logs.dump();
    }
    EXPECT_EQ(restarts(), before);
    EXPECT_EQ(sim.chip().fwVersion(), kOldVersion);
    EXPECT_EQ(sim.updateBuffer().finalisations(), 0);
    // Given back with the loader's ION client, as above.
    EXPECT_TRUE(WaitFor([&] { return sim.ion().handlesHeld() == 0; })) << sim.ion().handlesHeld();
}

TEST(CleanUpIonMapTest, BadArgumentsOnlyLog) {
    testing_support::ScopedLogCapture logs;
    base::unique_fd fd(memfd_create("m", MFD_CLOEXEC));
    unsigned char byte;
    cleanUpIonMap(nullptr, 4096, fd.get());
    cleanUpIonMap(&byte, 4096, -1);
    EXPECT_EQ(logs.count("cleanUpIonMap: Invalid ion_ptr or ion_size or map_fd."), 2u);
    EXPECT_EQ(fcntl(fd.get(), F_GETFD), FD_CLOEXEC);  // still open
}

}  // namespace
}  // namespace NimboManager
}  // namespace android
