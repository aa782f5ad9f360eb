// Loading an interface library enters its stub and pass-through constructors into the runtime's
// tables; unloading it takes them out again. This program does not link the libraries.

#include <dlfcn.h>
#include <gtest/gtest.h>
#include <hidl/HidlBinderSupport.h>

using android::hardware::details::gBnConstructorMap;
using android::hardware::details::gBsConstructorMap;

TEST(InterfaceLibraryTest, LoadingRegistersConstructorsAndUnloadingRemovesThem) {
    struct Case {
        const char* library;
        const char* descriptor;
    };
    const Case cases[] = {
            {LIB_DIR "/vendor.vantor.vantor_battery@1.0.so",
             "vendor.vantor.vantor_battery@1.0::IVantorBattery"},
            {LIB_DIR "/vendor.vantor.vantor_battery@1.1.so",
             "vendor.vantor.vantor_battery@1.1::IVantorBattery"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.library);
        EXPECT_FALSE(gBnConstructorMap().get(c.descriptor));
        void* handle = dlopen(c.library, RTLD_NOW | RTLD_LOCAL);
        ASSERT_NE(nullptr, handle) << dlerror();
        EXPECT_TRUE(gBnConstructorMap().get(c.descriptor));
        EXPECT_TRUE(gBsConstructorMap().get(c.descriptor));
        ASSERT_EQ(0, dlclose(handle));
        EXPECT_FALSE(gBnConstructorMap().get(c.descriptor));
        EXPECT_FALSE(gBsConstructorMap().get(c.descriptor));
    }
}
