/*
 * Copies a firmware update image into the coprocessor driver's update buffer and hands the
 * driver the slot table that finalises the update. One loader per update: it opens the state
 * device and "/dev/ion", maps the driver's 32 MiB update buffer, and releases all of it when
 * destroyed. A closed descriptor member holds kClosedFd.
 */
#pragma once

#include <ion/ion.h>
#include <stddef.h>
#include <stdint.h>

namespace android {
namespace NimboFirmware {

// One slot of the update image, as the driver lays it out (24 bytes, 4 of them padding).
struct kpx_update_config {
    int32_t slot_type;
    uint64_t offset;
    uint64_t size;
};
// The slot table handed to the driver at finalisation.
struct kpx_update_configs {
    kpx_update_config config[4];
};
static_assert(sizeof(kpx_update_config) == 24, "the driver's slot record");
static_assert(sizeof(kpx_update_configs) == 96, "the driver's slot table");

class FirmwareLoader {
  public:
    static constexpr int kClosedFd = -77;
    static constexpr size_t kUpdateBufferSize = 0x2000000;
    static constexpr unsigned long kGetUpdateBuffer = 0x80085407;
    static constexpr unsigned long kFinaliseUpdate = 0x40085408;
    static constexpr unsigned long kIonImport = ION_IOC_IMPORT;
    static constexpr unsigned long kIonMap = ION_IOC_MAP;

    explicit FirmwareLoader(const kpx_update_configs& configs);
    ~FirmwareLoader();

    // Opens the state device and the ION device, and maps the driver's update buffer. 0 or a
    // negative errno.
    int PrepareUpdateBuffer();
    // Copies |size| bytes of |asset| to the start of the update buffer. 0 or -22 (no asset, no
    // buffer, or more than the buffer holds).
    int WriteAssetToBuffer(const uint8_t* asset, size_t size);
    // Hands the slot table to the driver. 0, or the positive errno of the failed request.
    int UpdateFirmware();

    // A descriptor for mapping the buffer of |handle| on the ION client |ionFd|, or a negative
    // errno.
    int GetIonMappingFd(int ionFd, int handle) const;
    // Maps |size| bytes of |fd| shared, readable and writable, into |*out|. 0 or a negative errno.
    int MapIonBuffer(int fd, size_t size, uint8_t** out) const;

    FirmwareLoader(const FirmwareLoader&) = delete;
    FirmwareLoader& operator=(const FirmwareLoader&) = delete;

  private:
    uint8_t* mUpdateBuffer;
    kpx_update_configs mConfigs;
    int mIonFd;
    int mIonMappingFd;
    int mStateFd;
};

}  // namespace NimboFirmware
}  // namespace android
