#define LOG_TAG "NimboThermalMonitor"

#include "ThermalZone.h"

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
    return mMultiplier * value;
}

}  // namespace NimboManager
}  // namespace android
