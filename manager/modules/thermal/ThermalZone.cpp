#define LOG_TAG "NimboThermalMonitor"

#include "ThermalZone.h"

#include <limits.h>

#include "SysfsFile.h"

namespace android {
namespace NimboManager {

namespace {
constexpr size_t kTempReadBytes = 32;
}  // namespace

ThermalZone::ThermalZone(std::string name, int multiplier)
    : mName(std::move(name)), mMultiplier(multiplier) {}

void ThermalZone::setFd(int fd) {
    mFd.reset(fd);
}

int ThermalZone::closeSysfsFile() {
    int fd = mFd.release();
    return fd < 0 ? 0 : close(fd);
}

int ThermalZone::getTemp() {
    if (mFd.get() < 0) return -1;
    int value = 0;
    if (sysfs::readLeadingInt(mFd.get(), kTempReadBytes, &value) < 1) return -1;
    // Held within an int, as the reading itself is, so a hot zone never wraps round to cold.
    int scaled;
    if (__builtin_mul_overflow(mMultiplier, value, &scaled)) {
        return (mMultiplier < 0) != (value < 0) ? INT_MIN : INT_MAX;
    }
    return scaled;
}

}  // namespace NimboManager
}  // namespace android
