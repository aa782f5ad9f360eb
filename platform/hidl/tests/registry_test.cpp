// Registry files as another process may leave them: what the listing takes from them.

#include <android-base/unique_fd.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <hidl/ServiceManagement.h>
#include <sys/stat.h>
#include <testing/TempDeviceRoot.h>

#include <chrono>
#include <future>
#include <string>

namespace {

using android::hardware::listRegisteredInstances;
using namespace std::chrono_literals;

TEST(RegistryFileTest, MalformedNumbersRefuseTheEntry) {
    const std::string kValid = "endpoint=hwbinder:42:1\nobject=7\ninterface=a.b@1.0::IC\n";
    const struct {
        const char* pid;
        const char* object;
        bool listed;
        pid_t expectedPid;
    } kCases[] = {
            {"pid=1234\n", "", true, 1234},
            {"", "", true, 0},  // a file without a pid still names its service
            {"pid=abc\n", "", false, 0},
            {"pid=12abc\n", "", false, 0},
            {"pid=-5\n", "", false, 0},
            {"pid=0\n", "", false, 0},
            {"pid=99999999999\n", "", false, 0},  // wraps to a negative int through atoi
            {"pid=2147483648\n", "", false, 0},
            {"pid= 12\n", "", false, 0},
            {"pid=+12\n", "", false, 0},
            {"pid=1\n", "object=-1\n", false, 0},  // strtoull turns it into 2^64 - 1
            {"pid=1\n", "object= 7\n", false, 0},
            {"pid=1\n", "object=18446744073709551616\n", false, 0},
            {"pid=1\n", "object=18446744073709551615\n", true, 1},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(std::string(c.pid) + c.object);
        testing_support::TempDeviceRoot root;
        root.writeFile("/dev/hwservicemanager/a.b@1.0::IC/default",
                       std::string(c.pid) + kValid + c.object);
        auto listed = listRegisteredInstances();
        ASSERT_EQ(c.listed ? 1u : 0u, listed.size());
        if (c.listed) {
            EXPECT_EQ(c.expectedPid, listed[0].pid);
        }
    }
}

TEST(RegistryFileTest, InterfaceMustBeADescriptor) {
    const struct {
        const char* interface;
        bool listed;
    } kCases[] = {{"a.b@1.0::IC", true}, {"", true}, {"a\x1b]0;x\x07", false}, {"a b", false}};
    for (const auto& c : kCases) {
        SCOPED_TRACE(::testing::PrintToString(std::string(c.interface)));
        testing_support::TempDeviceRoot root;
        root.writeFile("/dev/hwservicemanager/a.b@1.0::IC/default",
                       std::string("pid=3\nendpoint=hwbinder:42:1\nobject=7\ninterface=") +
                               c.interface + "\n");
        auto listed = listRegisteredInstances();
        ASSERT_EQ(c.listed ? 1u : 0u, listed.size());
        if (c.listed) {
            EXPECT_EQ(c.interface, listed[0].interface);
        }
    }
}

// A pipe, a folder or an oversized file where an entry should be is no registration, and reading
// it never waits (a pipe's open and read would wait for a writer that never comes).
TEST(RegistryFileTest, EntriesThatAreNoSmallFilesAreLeftOutWithoutWaiting) {
    testing_support::TempDeviceRoot root;
    const std::string kEntry = "pid=3\nendpoint=hwbinder:42:1\nobject=7\n";
    root.writeFile("/dev/hwservicemanager/a.b@1.0::IC/kept", kEntry);
    root.writeFile("/dev/hwservicemanager/a.b@1.0::IC/long", kEntry + std::string(5000, '#'));
    const std::string pipe = root.resolve("/dev/hwservicemanager/a.b@1.0::IC/pipe");
    ASSERT_EQ(0, mkfifo(pipe.c_str(), 0644));
    root.makeDirs("/dev/hwservicemanager/a.b@1.0::IC/folder");

    auto listing = std::async(std::launch::async, [] {
        std::string names;
        for (const auto& listed : listRegisteredInstances()) names += listed.instance + " ";
        for (const char* instance : {"pipe", "folder", "long"}) {
            if (android::hardware::details::getRawServiceInternal("a.b@1.0::IC", instance, false,
                                                                  false) != nullptr) {
                names += std::string("found:") + instance + " ";
            }
        }
        return names;
    });
    if (listing.wait_for(5s) != std::future_status::ready) {
        // Lets the blocked reader go, so the failure does not hang the suite.
        android::base::unique_fd writer(open(pipe.c_str(), O_WRONLY | O_CLOEXEC));
        FAIL() << "reading a pipe in the registry blocked";
    }
    EXPECT_EQ("kept ", listing.get());
}

}  // namespace
