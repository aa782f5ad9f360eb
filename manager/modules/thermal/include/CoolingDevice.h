#pragma once

#include <android-base/unique_fd.h>

#include <string>

namespace android {
namespace NimboManager {

// A kernel cooling device: its highest state, read once, and its open "cur_state" file, read
// again from the start at each check.
class CoolingDevice {
  public:
    explicit CoolingDevice(std::string name);

    // Reads "max_state" and opens "cur_state" in the device directory |path|. 0 or a negative
    // errno.
    int init(const std::string& path);
    void deInit();
    // The current state; -1 when the file is not open or reads nothing.
    int getCurrentState();
    // The highest state; -1 when "max_state" read empty.
    int getMaxState() const { return mMaxState; }
    std::string getName() const { return mName; }

    CoolingDevice(const CoolingDevice&) = delete;
    CoolingDevice& operator=(const CoolingDevice&) = delete;

  private:
    const std::string mName;
    base::unique_fd mCurStateFd;
    int mMaxState;
};

}  // namespace NimboManager
}  // namespace android
