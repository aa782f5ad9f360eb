// Heartbeat watchdog and the chip's log forwarding. Neither is part of this build yet: their
// hooks succeed without doing anything, and heartbeats from the chip are dropped.
#define LOG_TAG "NimboManagerServer"

#include "ManagerServer.h"

namespace android {
namespace NimboManager {

int32_t ManagerServer::startWatchdog() {
    return 0;
}

void ManagerServer::stopWatchdog() {}

void ManagerServer::heartbeatHandler(const nimbo::Message& /*message*/) {}

int32_t ManagerServer::startLogClient() {
    return 0;
}

void ManagerServer::stopLogClient() {}

}  // namespace NimboManager
}  // namespace android
