#include "platform/DevicePath.h"

#include <gtest/gtest.h>
#include <stdlib.h>

namespace platform {
namespace {

struct Case {
    const char* root;  // nullptr: unset
    const char* path;
    const char* expected;
};

TEST(DevicePathTest, ResolvesAgainstRoot) {
    const Case cases[] = {
            {nullptr, "/dev/kpx_sm", "/dev/kpx_sm"},
            {"", "/dev/kpx_sm", "/dev/kpx_sm"},
            {"/", "/dev/kpx_sm", "/dev/kpx_sm"},
            {"/tmp/root", "/dev/kpx_sm", "/tmp/root/dev/kpx_sm"},
            {"/tmp/root//", "/data/vendor/radio/", "/tmp/root/data/vendor/radio/"},
            {"/tmp/root", "relative/file", "relative/file"},
            {"/tmp/root", "", ""},
    };
    for (const Case& c : cases) {
        if (c.root == nullptr) {
            unsetenv(kDeviceRootEnv);
        } else {
            setenv(kDeviceRootEnv, c.root, 1);
        }
        EXPECT_EQ(DevicePath(c.path), c.expected)
                << "root=" << (c.root ? c.root : "(unset)") << " path=" << c.path;
    }
    unsetenv(kDeviceRootEnv);
}

}  // namespace
}  // namespace platform
