// Thermal policy. The thermal monitor is not part of this build yet: the hooks the power
// transitions call succeed without doing anything, and the condition reads as UNKNOWN (what a
// monitor that is not running reports).
#define LOG_TAG "NimboManagerServer"

#include <android-base/logging.h>

#include "ManagerServer.h"

namespace android {
namespace NimboManager {

int32_t ManagerServer::initNimboThermal() {
    return 0;
}

void ManagerServer::closeNimboThermal() {}

int32_t ManagerServer::startThermalClient() {
    return 0;
}

void ManagerServer::stopThermalClient() {}

hardware::Return<ThermalCondition> ManagerServer::getThermalCondition() {
    return ThermalCondition::UNKNOWN;
}

}  // namespace NimboManager
}  // namespace android
