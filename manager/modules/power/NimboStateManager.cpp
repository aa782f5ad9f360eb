#include "NimboStateManager.h"

#include <errno.h>
#include <fcntl.h>
#include <string.h>
#include <sys/ioctl.h>
#include <sys/stat.h>

#include "NimboFileUtil.h"
#include "kdev/kdev.h"
#include "platform/DevicePath.h"

namespace android {
namespace NimboPowerKite {

const char* const gNimboStateDevicePath = "/dev/kpx_sm";
const char* const gNimboErrorEventPath = "/sys/devices/virtual/misc/kpx_sm/error_event";

namespace {

// Driver requests ('T'): read state, set state, wait for state, read firmware version.
constexpr unsigned long kRequestGetState = 0x80085401;
constexpr unsigned long kRequestSetState = 0x40045402;
constexpr unsigned long kRequestWaitState = 0x40045403;
constexpr unsigned long kRequestGetFwVersion = 0x80185409;
constexpr size_t kFwVersionLength = 24;
static_assert(_IOC_SIZE(kRequestGetState) >= sizeof(int32_t), "the state is 32 bits");

}  // namespace

NimboStateManager::~NimboStateManager() {
    close();
}

int NimboStateManager::open() {
    // A second open must not lose the first descriptor.
    close();
    mFd = kdev::open(platform::DevicePath(gNimboStateDevicePath).c_str(), O_RDONLY);
    return mFd < 0 ? -errno : 0;
}

int NimboStateManager::close() {
    if (mFd < 0) return 0;
    int result = kdev::close(mFd);
    mFd = -1;
    return result;
}

int NimboStateManager::getState(State* out) {
    // The request declares 8 bytes and a driver may copy all of them, though the state it reports
    // is 32 bits: read into storage of the declared size and take the state from its start.
    uint8_t storage[_IOC_SIZE(kRequestGetState)] = {};
    if (kdev::ioctl(mFd, kRequestGetState, reinterpret_cast<uintptr_t>(storage)) < 0) {
        return -errno;
    }
    int32_t state;
    memcpy(&state, storage, sizeof(state));
    if (out != nullptr) *out = static_cast<State>(state);
    return 0;
}

int NimboStateManager::setState(State state, bool wait) {
    if (kdev::ioctl(mFd, kRequestSetState, static_cast<uintptr_t>(state)) < 0) return -errno;
    if (wait && kdev::ioctl(mFd, kRequestWaitState, static_cast<uintptr_t>(state)) < 0) {
        return -errno;
    }
    return 0;
}

int NimboStateManager::getFwVersion(char* buffer, size_t length) {
    if (buffer == nullptr || length < kFwVersionLength) return -EINVAL;
    if (kdev::ioctl(mFd, kRequestGetFwVersion, reinterpret_cast<uintptr_t>(buffer)) < 0) {
        return -errno;
    }
    return 0;
}

bool NimboFileUtil::isPathPresent(const std::string& path) {
    struct stat st;
    return kdev::stat(path.c_str(), &st) == 0;
}

bool isNimboPresent() {
    return NimboFileUtil::isPathPresent(platform::DevicePath(gNimboStateDevicePath));
}

}  // namespace NimboPowerKite
}  // namespace android
