#include "testing/TempDeviceRoot.h"

#include <android-base/file.h>
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>

#include "platform/DevicePath.h"

namespace testing_support {

TempDeviceRoot::TempDeviceRoot() {
    std::string pattern = (std::filesystem::temp_directory_path() / "devroot.XXXXXX").string();
    char* made = mkdtemp(pattern.data());
    if (made == nullptr) {
        ADD_FAILURE() << "mkdtemp failed";
    }
    mPath = pattern;
    if (const char* previous = getenv(platform::kDeviceRootEnv)) {
        mHadPrevious = true;
        mPrevious = previous;
    }
    setenv(platform::kDeviceRootEnv, mPath.c_str(), 1);
}

TempDeviceRoot::~TempDeviceRoot() {
    if (mHadPrevious) {
        setenv(platform::kDeviceRootEnv, mPrevious.c_str(), 1);
    } else {
        unsetenv(platform::kDeviceRootEnv);
    }
    std::error_code ignored;
    std::filesystem::remove_all(mPath, ignored);
}

void TempDeviceRoot::makeDirs(const std::string& devicePath) const {
    std::filesystem::create_directories(resolve(devicePath));
}

void TempDeviceRoot::writeFile(const std::string& devicePath, const std::string& content) const {
    std::filesystem::create_directories(std::filesystem::path(resolve(devicePath)).parent_path());
    ASSERT_TRUE(android::base::WriteStringToFile(content, resolve(devicePath)));
}

}  // namespace testing_support
