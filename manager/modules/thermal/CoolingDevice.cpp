#define LOG_TAG "NimboCoolingDevice"

#include "CoolingDevice.h"

#include <android-base/logging.h>
#include <fcntl.h>

#include "SysfsFile.h"
#include "platform/DevicePath.h"

namespace android {
namespace NimboManager {

namespace {
constexpr size_t kStateReadBytes = 4;
}  // namespace

CoolingDevice::CoolingDevice(std::string name) : mName(std::move(name)), mMaxState(-1) {}

int CoolingDevice::init(const std::string& path) {
    const std::string maxStatePath = sysfs::formatPath("%s/max_state", path.c_str());
    base::unique_fd maxStateFd(TEMP_FAILURE_RETRY(
            open(platform::DevicePath(maxStatePath).c_str(), O_RDONLY | O_CLOEXEC)));
    if (maxStateFd.get() < 0) {
        int error = errno;
        LOG(ERROR) << "Failed to open file " << maxStatePath;
        return -error;
    }
    int maxState = 0;
    ssize_t n = sysfs::readLeadingInt(maxStateFd.get(), kStateReadBytes, &maxState);
    if (n < 0) {
        int error = errno;
        LOG(ERROR) << "Failed to read file " << maxStatePath;
        return -error;
    }
    if (n > 0) mMaxState = maxState;
    maxStateFd.reset();

    const std::string curStatePath = sysfs::formatPath("%s/cur_state", path.c_str());
    mCurStateFd.reset(TEMP_FAILURE_RETRY(
            open(platform::DevicePath(curStatePath).c_str(), O_RDONLY | O_CLOEXEC)));
    if (mCurStateFd.get() < 0) {
        int error = errno;
        LOG(ERROR) << "Failed to open file " << curStatePath;
        return -error;
    }
    return 0;
}

void CoolingDevice::deInit() {
    mCurStateFd.reset();
}

int CoolingDevice::getCurrentState() {
    if (mCurStateFd.get() < 0) return -1;
    int state = 0;
    if (sysfs::readLeadingInt(mCurStateFd.get(), kStateReadBytes, &state) < 1) return -1;
    return state;
}

}  // namespace NimboManager
}  // namespace android
