#define LOG_TAG "NimboPowerKite"

#include "ScopedTimeLogger.h"

#include <android-base/logging.h>

namespace android {
namespace NimboPowerKite {

ScopedTimeLogger::ScopedTimeLogger(const std::string& name) : mName(name) {
    start();
}

ScopedTimeLogger::~ScopedTimeLogger() {
    end();
}

void ScopedTimeLogger::start() {
    LOG(DEBUG) << "[TIME_LOGGER] " << mName << " begins ";
    mStart = std::chrono::steady_clock::now();
}

void ScopedTimeLogger::end() {
    mEnd = std::chrono::steady_clock::now();
    mElapsed =
            std::chrono::duration_cast<std::chrono::nanoseconds>(mEnd - mStart).count() / 1000000;
    LOG(INFO) << "[TIME_LOGGER] " << mName << " took " << mElapsed << " ms";
}

}  // namespace NimboPowerKite
}  // namespace android
