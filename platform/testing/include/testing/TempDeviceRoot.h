#pragma once

#include <string>

namespace testing_support {

// A fresh temporary directory set as DEVICE_ROOT for the life of the object; removed with
// everything under it afterwards, and the previous DEVICE_ROOT restored.
class TempDeviceRoot {
  public:
    TempDeviceRoot();
    ~TempDeviceRoot();
    TempDeviceRoot(const TempDeviceRoot&) = delete;
    TempDeviceRoot& operator=(const TempDeviceRoot&) = delete;

    const std::string& path() const { return mPath; }
    // |devicePath| (absolute, as on the phone) under this root.
    std::string resolve(const std::string& devicePath) const { return mPath + devicePath; }
    // Creates the directory |devicePath| (and its parents) under this root.
    void makeDirs(const std::string& devicePath) const;
    // Writes |content| to the file |devicePath| under this root, creating its folder.
    void writeFile(const std::string& devicePath, const std::string& content) const;

  private:
    std::string mPath;
    std::string mPrevious;
    bool mHadPrevious = false;
};

}  // namespace testing_support
