#pragma once

#include <stdint.h>

#include <chrono>
#include <string>

namespace android {
namespace NimboPowerKite {

// Logs how long one power operation took: "[TIME_LOGGER] <name> begins " when made (debug) and
// "[TIME_LOGGER] <name> took <ms> ms" when destroyed (info).
class ScopedTimeLogger {
  public:
    explicit ScopedTimeLogger(const std::string& name);
    ~ScopedTimeLogger();

    void start();
    void end();
    int64_t elapsedMs() const { return mElapsed; }

    ScopedTimeLogger(const ScopedTimeLogger&) = delete;
    ScopedTimeLogger& operator=(const ScopedTimeLogger&) = delete;

  private:
    const std::string mName;
    std::chrono::steady_clock::time_point mStart;
    std::chrono::steady_clock::time_point mEnd;
    int64_t mElapsed = 0;
};

}  // namespace NimboPowerKite
}  // namespace android
