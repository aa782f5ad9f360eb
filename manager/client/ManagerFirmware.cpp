// Firmware update. Not part of this build yet: every update is refused.
#define LOG_TAG "NimboManagerServer"

#include <android-base/logging.h>

#include "ManagerServer.h"

namespace android {
namespace NimboManager {

hardware::Return<ManagerResult> ManagerServer::updateFirmware(
        const FirmwareUpdateRequest& /*request*/) {
    LOG(WARNING) << "updateFirmware: firmware update is not available; refusing";
    return ManagerResult::FIRMWARE_UPDATE_FAILED;
}

}  // namespace NimboManager
}  // namespace android
