// Firmware update: the image, in the client's shared-memory buffer, is copied into the driver's
// update buffer and finalised with its slot table; the new firmware runs once the chip has been
// power-cycled, at once or when the last service stops.
#define LOG_TAG "NimboManagerServer"

#include <android-base/logging.h>
#include <platform/Trace.h>
#include <stdlib.h>

#include <sstream>
#include <vector>

#include "FirmwareLoader.h"
#include "IonMap.h"
#include "IonUtils.h"
#include "ManagerServer.h"

namespace android {
namespace NimboManager {

namespace {

constexpr int kLowestMajorVersion = 2;
constexpr size_t kVersionComponentLength = 3;

// Reads |text| as a standard string-to-int conversion does (leading blanks and a sign allowed,
// stopping at the first non-digit); false when no digit was read.
bool toInt(const std::string& text, int* value) {
    const char* start = text.c_str();
    char* end = nullptr;
    errno = 0;
    long v = strtol(start, &end, 10);
    if (end == start || errno != 0) return false;
    *value = static_cast<int>(v);
    return true;
}

}  // namespace

ManagerServer::NumericVersion ManagerServer::extractNumericVersion() {
    return parseNumericVersion(mPower->getFwVersion());
}

ManagerServer::NumericVersion ManagerServer::parseNumericVersion(const std::string& text) {
    // Components as a line reader with '.' as delimiter reads them.
    std::vector<std::string> components;
    std::istringstream in(text);
    for (std::string component; std::getline(in, component, '.');) {
        components.push_back(component);
    }
    if (components.size() >= 2) {
        const std::string& second = components[components.size() - 2];
        const std::string& last = components.back();
        NumericVersion version;
        if (second.size() == kVersionComponentLength && last.size() == kVersionComponentLength &&
            toInt(second, &version.major) && toInt(last, &version.minor)) {
            return version;
        }
    }
    LOG(ERROR) << "extractNumericVersion: Invalid version string: " << text.c_str();
    return NumericVersion();
}

hardware::Return<ManagerResult> ManagerServer::updateFirmware(
        const FirmwareUpdateRequest& request) {
    TRACE_SCOPE("updateFirmware");
    LOG(INFO) << "updateFirmware: Updating firmware on Nimbo.";
    const NumericVersion version = extractNumericVersion();
    if (version.major < kLowestMajorVersion || version.minor < 0) {
        LOG(INFO) << "updateFirmware: Skipping update due to not meeting installation "
                     "preconditions.";
        return ManagerResult::FIRMWARE_UPDATE_FAILED;
    }

    std::lock_guard<std::mutex> lock(mManagerLock);
    const native_handle_t* image = request.image.getNativeHandle();
    const int imageFd = image != nullptr && image->numFds >= 1 ? image->data[0] : -1;
    if (imageFd < 0 || request.imageSize == 0) {
        LOG(ERROR) << "updateFirmware: Bad file.";
        return ManagerResult::FIRMWARE_UPDATE_FAILED;
    }
    int mapFd = -1;
    unsigned char* mapped = vellumix_common::mapIonBuffer(imageFd, request.imageSize, &mapFd);
    if (mapped == nullptr || mapFd < 0) {
        LOG(ERROR) << "updateFirmware: Failed to map ion buffer.";
        return ManagerResult::FIRMWARE_UPDATE_FAILED;
    }
    {
        NimboFirmware::kpx_update_configs configs;
        for (size_t i = 0; i < 4; ++i) {
            configs.config[i].slot_type = request.configs[i].slotType;
            configs.config[i].offset = request.configs[i].offset;
            configs.config[i].size = request.configs[i].size;
        }
        NimboFirmware::FirmwareLoader loader(configs);
        int r = loader.PrepareUpdateBuffer();
        if (r != 0) {
            LOG(ERROR) << "updateFirmware: Failed to prepare firmware update buffer " << r;
            cleanUpIonMap(mapped, request.imageSize, mapFd);
            return ManagerResult::FIRMWARE_UPDATE_FAILED;
        }
        r = loader.WriteAssetToBuffer(mapped, request.imageSize);
        if (r != 0) {
            LOG(ERROR) << "updateFirmware: Failed to write assets to update buffer " << r;
            cleanUpIonMap(mapped, request.imageSize, mapFd);
            return ManagerResult::FIRMWARE_UPDATE_FAILED;
        }
        r = loader.UpdateFirmware();
        if (r != 0) {
            LOG(ERROR) << "updateFirmware: Update finalization failed: " << -r;
            cleanUpIonMap(mapped, request.imageSize, mapFd);
            return ManagerResult::FIRMWARE_UPDATE_FAILED;
        }
    }
    cleanUpIonMap(mapped, request.imageSize, mapFd);
    // Pending until a power-on boots the chip cold (doPowerOn clears it); a restart that fails
    // leaves it for the next power cycle, the last service's stop or a fatal restart.
    mFirmwareUpdatePending = true;
    if (!mServices.empty()) {
        LOG(INFO) << "Waiting to do firmware update until all services are stopped.";
        return ManagerResult::OK;
    }
    restartForFirmware("updateFirmware");
    switchToState(SUSPEND);
    return ManagerResult::OK;
}

void ManagerServer::restartForFirmware(const char* caller) {
    LOG(INFO) << "Make updated firmware effective by rebooting Nimbo.";
    doPowerOff();
    doPowerOn();
    if (mFirmwareUpdatePending) {
        LOG(ERROR) << caller << ": Nimbo was not restarted; the updated firmware stays pending";
    }
    openCommAndReceive();
}

}  // namespace NimboManager
}  // namespace android
