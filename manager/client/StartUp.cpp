#define LOG_TAG "nimbomanagerd"

#include "StartUp.h"

#include <android-base/logging.h>

namespace android {
namespace NimboManager {

bool startUpWithRetries(ManagerServer& server) {
    for (int attempt = 0; attempt < kStartUpAttempts; ++attempt) {
        if (server.initialize() == 0) return true;
    }
    LOG(ERROR) << "main: Could not initialize Nimbo after " << kStartUpAttempts
               << " retries.  Will not register as service.";
    return false;
}

}  // namespace NimboManager
}  // namespace android
