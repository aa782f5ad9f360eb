#pragma once

#include <android-base/unique_fd.h>

#include <string>

namespace android {
namespace NimboManager {

// One kernel thermal zone: its type and the zone's open "temp" file, read again from the start
// at each check.
class ThermalZone {
  public:
    ThermalZone(std::string name, int multiplier);

    // Takes ownership of |fd|, the zone's "temp" file.
    void setFd(int fd);
    // The result of closing the file, or 0 when none was open.
    int closeSysfsFile();
    std::string getName() const { return mName; }
    // The reading in millidegrees Celsius times the multiplier, held within the range of an int;
    // -1 when the file is not open or reads nothing.
    int getTemp();

    ThermalZone(const ThermalZone&) = delete;
    ThermalZone& operator=(const ThermalZone&) = delete;

  private:
    const std::string mName;
    base::unique_fd mFd;
    const int mMultiplier;
};

}  // namespace NimboManager
}  // namespace android
