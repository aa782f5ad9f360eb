#include "NimboStateManager.h"

#include <errno.h>
#include <gtest/gtest.h>

#include <future>

#include "NimboFileUtil.h"
#include "nimbo_sim/SimulatorFixture.h"
#include "testing/WaitFor.h"

namespace android {
namespace NimboPowerKite {
namespace {

using nimbo_sim::SimulatorFixture;

using State = NimboStateManager::State;
using nimbo_sim::Chip;

class NimboStateManagerTest : public ::testing::Test {
  protected:
    void SetUp() override { ASSERT_EQ(env.start(), 0); }
    SimulatorFixture env;
    NimboStateManager state;
};

TEST_F(NimboStateManagerTest, CloseWithoutOpenAndOpenWithoutDevice) {
    EXPECT_EQ(state.close(), 0);
    env.sim.stop();
    EXPECT_EQ(state.open(), -ENOENT);
    EXPECT_EQ(state.close(), 0);
    // Requests before a successful open fail and touch nothing.
    State s;
    EXPECT_EQ(state.getState(&s), -EBADF);
    EXPECT_EQ(state.setState(NimboStateManager::ACTIVE, true), -EBADF);
}

TEST_F(NimboStateManagerTest, SetStateWaitsOnlyWhenAskedAndOnlyAfterSuccess) {
    ASSERT_EQ(state.open(), 0);
    Chip& chip = env.sim.chip();

    EXPECT_EQ(state.setState(NimboStateManager::ACTIVE, false), 0);
    EXPECT_EQ(chip.setStateCount(), 1);
    EXPECT_EQ(chip.waitStateCount(), 0);

    EXPECT_EQ(state.setState(NimboStateManager::OFF, true), 0);
    EXPECT_EQ(chip.setStateCount(), 2);
    EXPECT_EQ(chip.waitStateCount(), 1);

    chip.failRequests(Chip::Request::kSetState, EIO, 1);
    EXPECT_EQ(state.setState(NimboStateManager::ACTIVE, true), -EIO);
    EXPECT_EQ(chip.waitStateCount(), 1);

    chip.failRequests(Chip::Request::kWaitState, EBUSY, 1);
    EXPECT_EQ(state.setState(NimboStateManager::ACTIVE, true), -EBUSY);
    EXPECT_EQ(state.close(), 0);
}

TEST_F(NimboStateManagerTest, WaitReturnsOnceTheStateIsReached) {
    env.sim.chip().setTransitionTime(std::chrono::milliseconds(150));
    ASSERT_EQ(state.open(), 0);
    State s = NimboStateManager::SUSPEND;
    EXPECT_EQ(state.setState(NimboStateManager::ACTIVE, false), 0);
    ASSERT_EQ(state.getState(&s), 0);
    EXPECT_EQ(s, NimboStateManager::OFF);  // still on its way
    EXPECT_EQ(state.setState(NimboStateManager::ACTIVE, true), 0);
    ASSERT_EQ(state.getState(&s), 0);
    EXPECT_EQ(s, NimboStateManager::ACTIVE);
}

TEST_F(NimboStateManagerTest, StuckTransitionTimesOutAndBadStateIsRefused) {
    env.sim.chip().setWaitLimit(std::chrono::milliseconds(100));
    env.sim.chip().stickTransitions(1);
    ASSERT_EQ(state.open(), 0);
    EXPECT_EQ(state.setState(NimboStateManager::ACTIVE, true), -ETIMEDOUT);
    EXPECT_EQ(state.setState(static_cast<State>(7), false), -EINVAL);
}

TEST_F(NimboStateManagerTest, AWaitOnOneDescriptorDoesNotHoldUpAnother) {
    env.sim.chip().setWaitLimit(std::chrono::seconds(30));
    env.sim.chip().stickTransitions(1);
    NimboStateManager other;
    ASSERT_EQ(state.open(), 0);
    ASSERT_EQ(other.open(), 0);
    auto waiting = std::async(std::launch::async,
                              [&] { return state.setState(NimboStateManager::ACTIVE, true); });
    ASSERT_TRUE(testing_support::WaitFor([&] { return env.sim.chip().waitStateCount() == 1; }));
    State s = NimboStateManager::SUSPEND;
    EXPECT_EQ(other.getState(&s), 0);
    EXPECT_EQ(s, NimboStateManager::OFF);
    EXPECT_EQ(waiting.wait_for(std::chrono::seconds(0)), std::future_status::timeout);
    env.sim.chip().abortWaits();
    EXPECT_EQ(waiting.get(), -ENODEV);
}

TEST_F(NimboStateManagerTest, FirmwareVersion) {
    char buffer[32];
    // Checked before the device is touched, so even a closed manager answers -EINVAL.
    EXPECT_EQ(state.getFwVersion(buffer, 23), -EINVAL);
    EXPECT_EQ(state.getFwVersion(nullptr, 24), -EINVAL);
    ASSERT_EQ(state.open(), 0);
    ASSERT_TRUE(env.sim.chip().setFwVersion("ABCDEFGHIJKLMNOP.123.456"));
    memset(buffer, 'x', sizeof(buffer));
    EXPECT_EQ(state.getFwVersion(buffer, 24), 0);
    EXPECT_EQ(std::string(buffer, 24), "ABCDEFGHIJKLMNOP.123.456");
    EXPECT_EQ(buffer[24], 'x');  // exactly 24 bytes written
    env.sim.chip().failRequests(Chip::Request::kFwVersion, EIO, 1);
    EXPECT_EQ(state.getFwVersion(buffer, 24), -EIO);
}

TEST_F(NimboStateManagerTest, ADriverThatGoesAwayFailsRequests) {
    ASSERT_EQ(state.open(), 0);
    // A wait in progress when the driver goes ends with an error, not a hang.
    env.sim.chip().stickTransitions(1);
    auto waiting = std::async(std::launch::async,
                              [&] { return state.setState(NimboStateManager::ACTIVE, true); });
    ASSERT_TRUE(testing_support::WaitFor([&] { return env.sim.chip().waitStateCount() == 1; }));
    env.sim.stop();
    EXPECT_EQ(waiting.get(), -ENODEV);
    State s;
    EXPECT_EQ(state.getState(&s), -ENODEV);
    EXPECT_EQ(state.close(), 0);
}

TEST_F(NimboStateManagerTest, PresenceFollowsTheDeviceNode) {
    EXPECT_TRUE(isNimboPresent());
    EXPECT_TRUE(NimboFileUtil::isPathPresent(env.root.resolve("/dev/kpx_sm")));
    ASSERT_EQ(env.sim.setPresent(false), 0);
    EXPECT_FALSE(isNimboPresent());
    EXPECT_EQ(state.open(), -ENOENT);
    ASSERT_EQ(env.sim.setPresent(true), 0);
    EXPECT_TRUE(isNimboPresent());
    EXPECT_EQ(state.open(), 0);
}

}  // namespace
}  // namespace NimboPowerKite
}  // namespace android
