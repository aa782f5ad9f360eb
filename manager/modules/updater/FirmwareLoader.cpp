// The loader logs under the process's default tag.

#include "FirmwareLoader.h"

#include <android-base/logging.h>
#include <android-base/unique_fd.h>
#include <errno.h>
#include <fcntl.h>
#include <string.h>
#include <sys/ioctl.h>
#include <sys/mman.h>

#include "kdev/kdev.h"
#include "platform/DevicePath.h"

namespace android {
namespace NimboFirmware {

namespace {

constexpr const char* kStateDevice = "/dev/kpx_sm";
constexpr const char* kIonDevice = "/dev/ion";

int WrappedOpen(const char* path, int flags) {
    int fd = kdev::open(platform::DevicePath(path).c_str(), flags);
    if (fd < 0) {
        const int error = errno;
        LOG(ERROR) << "WrappedOpen: Failed to open " << path << ": " << error;
        return -error;
    }
    return fd;
}

void WrappedClose(int* fd) {
    if (*fd < 0) return;
    if (kdev::close(*fd) != 0) {
        LOG(ERROR) << "WrappedClose: Failed to close file descriptor " << *fd << ": " << -errno;
    }
    *fd = FirmwareLoader::kClosedFd;
}

int WrappedIoctl(int fd, unsigned long request, void* arg) {
    if (arg == nullptr) return -EINVAL;
    int r = kdev::ioctl(fd, request, reinterpret_cast<uintptr_t>(arg));
    if (r < 0) {
        const int error = errno;
        LOG(ERROR) << "WrappedIoctl: Failed ioctl " << static_cast<int>(request) << ": " << error;
        return -error;
    }
    return r;
}

const char* Outcome(int result) {
    return result >= 0 ? "success" : "failure";
}

}  // namespace

FirmwareLoader::FirmwareLoader(const kpx_update_configs& configs)
    : mUpdateBuffer(nullptr), mIonFd(kClosedFd), mIonMappingFd(kClosedFd), mStateFd(kClosedFd) {
    memset(&mConfigs, 0, sizeof(mConfigs));
    for (size_t i = 0; i < 4; ++i) {
        mConfigs.config[i].slot_type = configs.config[i].slot_type;
        mConfigs.config[i].offset = configs.config[i].offset;
        mConfigs.config[i].size = configs.config[i].size;
    }
}

FirmwareLoader::~FirmwareLoader() {
    if (mUpdateBuffer != nullptr) {
        if (munmap(mUpdateBuffer, kUpdateBufferSize) != 0) {
            LOG(ERROR) << "~FirmwareLoader: munmap failed: " << errno;
        }
        mUpdateBuffer = nullptr;
    }
    WrappedClose(&mIonMappingFd);
    WrappedClose(&mIonFd);
    WrappedClose(&mStateFd);
}

int FirmwareLoader::PrepareUpdateBuffer() {
    int r = WrappedOpen(kStateDevice, O_RDONLY);
    if (r >= 0) {
        mStateFd = r;
        r = WrappedOpen(kIonDevice, O_RDONLY | O_CLOEXEC);
    }
    // The request declares 8 bytes, of which the driver's descriptor is the first 32 bits: the
    // storage is of the declared size, so a driver that copies all 8 overwrites nothing else.
    struct {
        int32_t fd;
        int32_t unused;
    } bufferRecord = {kClosedFd, 0};
    static_assert(sizeof(bufferRecord) == _IOC_SIZE(kGetUpdateBuffer), "the declared size");
    if (r >= 0) {
        mIonFd = r;
        r = WrappedIoctl(mStateFd, kGetUpdateBuffer, &bufferRecord);
    }
    const int32_t bufferFd = bufferRecord.fd;
    // The driver's descriptor is needed only until the ION client holds the buffer.
    android::base::unique_fd driverBuffer(r >= 0 ? bufferFd : -1);
    LOG(INFO) << "PrepareUpdateBuffer: get ION FD: " << Outcome(r);

    ion_fd_data data{0, bufferFd};
    if (r >= 0) r = WrappedIoctl(mIonFd, kIonImport, &data);
    driverBuffer.reset();
    LOG(INFO) << "PrepareUpdateBuffer: get ION handle: " << Outcome(r);

    if (r >= 0) {
        r = GetIonMappingFd(mIonFd, data.handle);
        if (r >= 0) mIonMappingFd = r;
    }
    LOG(INFO) << "PrepareUpdateBuffer: get ION mapping FD: " << Outcome(r);

    if (r >= 0) r = MapIonBuffer(mIonMappingFd, kUpdateBufferSize, &mUpdateBuffer);
    LOG(INFO) << "PrepareUpdateBuffer: memmory map ION fd: " << Outcome(r);
    return r >= 0 ? 0 : r;
}

int FirmwareLoader::GetIonMappingFd(int ionFd, int handle) const {
    ion_fd_data data{handle, 0};
    int r = WrappedIoctl(ionFd, kIonMap, &data);
    if (r < 0) return r;
    if (data.fd < 0) {
        LOG(ERROR) << "GetIonMappingFd: ION map returned an invalid file descriptor (" << data.fd
                   << ")";
        return -EINVAL;
    }
    return data.fd;
}

int FirmwareLoader::MapIonBuffer(int fd, size_t size, uint8_t** out) const {
    if (out == nullptr) return -EINVAL;
    void* address = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    if (address == MAP_FAILED) {
        const int error = errno;
        LOG(ERROR) << "MapIonBuffer: mmap failed (" << error << ")";
        return -error;
    }
    *out = static_cast<uint8_t*>(address);
    return 0;
}

int FirmwareLoader::WriteAssetToBuffer(const uint8_t* asset, size_t size) {
    if (asset == nullptr || size == 0) {
        LOG(ERROR) << "WriteAssetToBuffer: Null asset.";
        return -EINVAL;
    }
    if (mUpdateBuffer == nullptr) {
        LOG(ERROR) << "WriteAssetToBuffer: No update buffer.";
        return -EINVAL;
    }
    if (size > kUpdateBufferSize) {
        LOG(ERROR) << "WriteAssetToBuffer: Asset of " << size
                   << " bytes does not fit the update buffer of " << kUpdateBufferSize << " bytes.";
        return -EINVAL;
    }
    memcpy(mUpdateBuffer, asset, size);
    return 0;
}

int FirmwareLoader::UpdateFirmware() {
    for (int i = 0; i < 4; ++i) {
        const kpx_update_config& slot = mConfigs.config[i];
        LOG(INFO) << "UpdateFirmware: slot " << i << ", slot_type: " << slot.slot_type
                  << ", offset: " << slot.offset << ", size: " << slot.size;
    }
    int r = WrappedIoctl(mStateFd, kFinaliseUpdate, &mConfigs);
    return r < 0 ? -r : 0;
}

}  // namespace NimboFirmware
}  // namespace android
