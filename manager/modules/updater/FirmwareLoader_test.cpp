// The firmware loader's own failure paths; the successful update is tested through the manager.

#include "FirmwareLoader.h"

#include <android/log.h>
#include <errno.h>
#include <gtest/gtest.h>
#include <testing/LogCapture.h>
#include <testing/TempDeviceRoot.h>

#include <string>

#include "nimbo_sim/Simulator.h"

namespace android {
namespace NimboFirmware {
namespace {

constexpr const char* kTag = "nimbo_updater_test";  // the process's default tag

TEST(FirmwareLoaderTest, MissingStateDeviceFailsEveryPreparationStep) {
    testing_support::ScopedLogCapture logs;
    testing_support::TempDeviceRoot root;
    kpx_update_configs configs{};
    FirmwareLoader loader(configs);
    EXPECT_EQ(loader.PrepareUpdateBuffer(), -ENOENT);
    EXPECT_TRUE(
            logs.contains(ANDROID_LOG_ERROR, kTag,
                          "WrappedOpen: Failed to open /dev/kpx_sm: " + std::to_string(ENOENT)));
    for (const char* step :
         {"get ION FD: ", "get ION handle: ", "get ION mapping FD: ", "memmory map ION fd: "}) {
        EXPECT_TRUE(logs.contains(ANDROID_LOG_INFO, kTag,
                                  std::string("PrepareUpdateBuffer: ") + step + "failure"));
    }
    const uint8_t asset[4] = {1, 2, 3, 4};
    EXPECT_EQ(loader.WriteAssetToBuffer(nullptr, 4), -EINVAL);
    EXPECT_TRUE(logs.contains(ANDROID_LOG_ERROR, kTag, "WriteAssetToBuffer: Null asset."));
    EXPECT_EQ(loader.WriteAssetToBuffer(asset, 0), -EINVAL);
    // Nothing was mapped to copy into.
    EXPECT_EQ(loader.WriteAssetToBuffer(asset, 4), -EINVAL);
}

TEST(FirmwareLoaderTest, MappingHelpersRefuseBadArguments) {
    testing_support::ScopedLogCapture logs;
    testing_support::TempDeviceRoot root;
    nimbo_sim::Simulator sim;
    ASSERT_EQ(sim.start(), 0);
    kpx_update_configs configs{};
    FirmwareLoader loader(configs);
    uint8_t* out = nullptr;
    EXPECT_EQ(loader.MapIonBuffer(3, 4096, nullptr), -EINVAL);
    EXPECT_EQ(loader.MapIonBuffer(-1, 4096, &out), -EBADF);
    EXPECT_TRUE(logs.contains(ANDROID_LOG_ERROR, kTag,
                              "MapIonBuffer: mmap failed (" + std::to_string(EBADF) + ")"));
    EXPECT_EQ(out, nullptr);
    // A handle the ION client never had.
    ASSERT_EQ(loader.PrepareUpdateBuffer(), 0);
    EXPECT_EQ(loader.GetIonMappingFd(-1, 1), -EBADF);
    EXPECT_TRUE(logs.contains(ANDROID_LOG_ERROR, kTag,
                              "WrappedIoctl: Failed ioctl " +
                                      std::to_string(static_cast<int>(FirmwareLoader::kIonMap)) +
                                      ": " + std::to_string(EBADF)));
}

}  // namespace
}  // namespace NimboFirmware
}  // namespace android
