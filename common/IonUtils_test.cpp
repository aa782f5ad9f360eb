// The ION helpers against the simulated ION device.

#include "IonUtils.h"

#include <android-base/unique_fd.h>
#include <android/log.h>
#include <gtest/gtest.h>
#include <ion/ion.h>
#include <sys/mman.h>
#include <testing/LogCapture.h>
#include <testing/TempDeviceRoot.h>
#include <unistd.h>

#include <string>

#include "nimbo_sim/Simulator.h"

namespace {

using android::base::unique_fd;

constexpr const char* kTag = "NimboIonUtils";

unique_fd NewBuffer(const std::string& content, size_t size) {
    int client = ion_open();
    int fd = -1;
    EXPECT_EQ(ion_alloc_fd(client, size, 0, 0, 0, &fd), 0);
    ion_close(client);
    EXPECT_EQ(pwrite(fd, content.data(), content.size(), 0), ssize_t(content.size()));
    return unique_fd(fd);
}

std::string ReadAll(int fd, size_t size) {
    std::string out(size, '\0');
    EXPECT_EQ(pread(fd, out.data(), size, 0), ssize_t(size));
    return out;
}

class IonUtilsTest : public ::testing::Test {
  protected:
    void SetUp() override { ASSERT_EQ(sim.start(), 0); }

    testing_support::ScopedLogCapture logs;
    testing_support::TempDeviceRoot root;
    nimbo_sim::Simulator sim;
};

TEST_F(IonUtilsTest, ConvertedDescriptorIsANewDescriptorOfTheSameBuffer) {
    unique_fd buffer = NewBuffer("hello", 4096);
    unique_fd converted(vellumix_common::convertIonBufferFd(buffer.get()));
    ASSERT_GE(converted.get(), 0);
    EXPECT_NE(converted.get(), buffer.get());
    EXPECT_EQ(ReadAll(converted.get(), 5), "hello");
    ASSERT_EQ(pwrite(converted.get(), "J", 1, 0), 1);
    EXPECT_EQ(ReadAll(buffer.get(), 5), "Jello");
    // The imported handle was released; a second conversion reuses the one client.
    unique_fd again(vellumix_common::convertIonBufferFd(buffer.get()));
    EXPECT_GE(again.get(), 0);
    EXPECT_EQ(sim.ion().handlesHeld(), 0);
}

TEST_F(IonUtilsTest, ADescriptorThatIsNoBufferIsRefused) {
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    unique_fd readEnd(fds[0]), writeEnd(fds[1]);
    EXPECT_EQ(vellumix_common::convertIonBufferFd(readEnd.get()), -1);
    EXPECT_TRUE(logs.contains(ANDROID_LOG_ERROR, kTag,
                              "Could not import shared fd " + std::to_string(readEnd.get())));
    int mapFd = -1;
    EXPECT_EQ(vellumix_common::mapIonBuffer(-1, 4096, &mapFd), nullptr);
    EXPECT_TRUE(logs.contains(ANDROID_LOG_ERROR, kTag, "Could not import shared fd -1"));
    EXPECT_EQ(mapFd, -1);
}

TEST_F(IonUtilsTest, MapIonBufferMapsTheBufferWritableAndShared) {
    unique_fd buffer = NewBuffer("firmware", 8192);
    int mapFd = -1;
    unsigned char* p = vellumix_common::mapIonBuffer(buffer.get(), 8192, &mapFd);
    ASSERT_NE(p, nullptr);
    EXPECT_GE(mapFd, 0);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(p), 8), "firmware");
    p[0] = 'F';
    EXPECT_EQ(ReadAll(buffer.get(), 8), "Firmware");
    EXPECT_EQ(munmap(p, 8192), 0);
    close(mapFd);
    EXPECT_EQ(sim.ion().handlesHeld(), 0);
}

TEST_F(IonUtilsTest, MapIonBufferRefusesARangePastTheBuffer) {
    unique_fd buffer = NewBuffer("x", 4096);
    int mapFd = -1;
    EXPECT_EQ(vellumix_common::mapIonBuffer(buffer.get(), 4097, &mapFd), nullptr);
    EXPECT_TRUE(logs.contains(ANDROID_LOG_ERROR, kTag,
                              "Could not map the imported fd " + std::to_string(buffer.get())));
    EXPECT_EQ(vellumix_common::mapIonBuffer(buffer.get(), 0, &mapFd), nullptr);
    EXPECT_EQ(mapFd, -1);
}

// Without a device: the client cannot be opened, each call tries again, and a null mapFd is
// refused before the client is even looked for.
TEST(IonUtilsNoDeviceTest, MissingDeviceFailsAndIsTriedAgainLater) {
    testing_support::ScopedLogCapture logs;
    testing_support::TempDeviceRoot root;
    unique_fd buffer(memfd_create("b", MFD_CLOEXEC));
    ASSERT_EQ(ftruncate(buffer.get(), 4096), 0);

    EXPECT_EQ(vellumix_common::mapIonBuffer(buffer.get(), 4096, nullptr), nullptr);
    EXPECT_EQ(logs.count("Could not open /dev/ion"), 0u);

    EXPECT_EQ(vellumix_common::convertIonBufferFd(buffer.get()), -1);
    int mapFd = -1;
    EXPECT_EQ(vellumix_common::mapIonBuffer(buffer.get(), 4096, &mapFd), nullptr);
    EXPECT_EQ(logs.count("Could not open /dev/ion"), 2u);
    EXPECT_TRUE(logs.contains(ANDROID_LOG_ERROR, kTag, "Could not open /dev/ion"));

    nimbo_sim::Simulator sim;
    ASSERT_EQ(sim.start(), 0);
    unique_fd converted(vellumix_common::convertIonBufferFd(buffer.get()));
    EXPECT_GE(converted.get(), 0);
}

// A device that went away and came back (the simulator restarted): the client is replaced.
TEST(IonUtilsNoDeviceTest, RestartedDeviceIsReopened) {
    testing_support::TempDeviceRoot root;
    unique_fd buffer(memfd_create("b", MFD_CLOEXEC));
    ASSERT_EQ(ftruncate(buffer.get(), 4096), 0);
    {
        nimbo_sim::Simulator first;
        ASSERT_EQ(first.start(), 0);
        unique_fd converted(vellumix_common::convertIonBufferFd(buffer.get()));
        EXPECT_GE(converted.get(), 0);
    }
    nimbo_sim::Simulator second;
    ASSERT_EQ(second.start(), 0);
    unique_fd converted(vellumix_common::convertIonBufferFd(buffer.get()));
    EXPECT_GE(converted.get(), 0);
    int mapFd = -1;
    unsigned char* p = vellumix_common::mapIonBuffer(buffer.get(), 4096, &mapFd);
    ASSERT_NE(p, nullptr);
    munmap(p, 4096);
    close(mapFd);
}

}  // namespace
