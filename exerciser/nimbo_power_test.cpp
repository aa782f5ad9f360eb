// nimbo_power_test: runs fixed power-sequencing scenarios against the coprocessor's power
// controller and reports which steps failed.

#define LOG_TAG "nimbo_power_test"

#include <android-base/logging.h>
#include <gtest/gtest.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include <memory>

#include "IterationCount.h"
#include "NimboFileUtil.h"
#include "NimboPowerKite.h"
#include "NimboStateManager.h"
#include "platform/DevicePath.h"
#include "platform/ProcessLogging.h"

using android::NimboPowerKite::NimboPowerKite;
using namespace android::NimboPowerKite::NimboClockControl;

// Iterations of the stress scenario.
int gIterationCount = nimbo_power_test::kDefaultIterationCount;

namespace {

void Delay(unsigned seconds) {
    printf("*** %s: intentionally delaying %u seconds, please wait\n", "nimbo_power_test", seconds);
    fflush(stdout);
    sleep(seconds);
}

}  // namespace

class NimboPowerTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ePower = std::make_unique<NimboPowerKite>();
        LOG(INFO) << "Opening NimboPowerKite";
        ASSERT_EQ(0, ePower->open());
    }

    void TearDown() override {
        LOG(INFO) << "Closing NimboPowerKite";
        ePower->close();
        ePower.reset();
    }

    std::unique_ptr<NimboPowerKite> ePower;
};

TEST_F(NimboPowerTest, TestVersionOff) {
    // This check cannot fail: a version that cannot be read comes back as "N/A", which is not
    // empty. The scenario is kept as it is run on the phone; its power-off is what it checks.
    EXPECT_FALSE(ePower->getFwVersion().empty());
    EXPECT_EQ(0, ePower->powerOff());
}

TEST_F(NimboPowerTest, TestOnOff) {
    EXPECT_EQ(0, ePower->powerOn());
    EXPECT_EQ(0, ePower->powerOff());
}

TEST_F(NimboPowerTest, TestOnDelayOff) {
    EXPECT_EQ(0, ePower->powerOn());
    Delay(3);
    EXPECT_EQ(0, ePower->powerOff());
}

TEST_F(NimboPowerTest, TestOnSuspendResumeOff) {
    EXPECT_EQ(0, ePower->powerOn());
    EXPECT_EQ(0, ePower->suspend());
    EXPECT_EQ(0, ePower->resume());
    EXPECT_EQ(0, ePower->powerOff());
}

TEST_F(NimboPowerTest, TestSetClocks) {
    EXPECT_EQ(0, ePower->powerOn());
    EXPECT_NE(0, ePower->setClockMode(Unknown));
    EXPECT_EQ(0, ePower->setClockMode(Functional));
    EXPECT_EQ(0, ePower->setClockMode(MediumHigh));
    EXPECT_EQ(0, ePower->setClockMode(MediumLow));
    EXPECT_EQ(0, ePower->setClockMode(Lower));
    EXPECT_EQ(0, ePower->powerOff());
}

TEST_F(NimboPowerTest, TestSetClocksToSameModeOkay) {
    EXPECT_EQ(0, ePower->powerOn());
    for (ClockMode mode : {Functional, MediumHigh, MediumLow, Lower}) {
        EXPECT_EQ(0, ePower->setClockMode(mode));
        EXPECT_EQ(0, ePower->setClockMode(mode));
    }
    EXPECT_EQ(0, ePower->powerOff());
}

TEST_F(NimboPowerTest, TestGetClocks) {
    EXPECT_EQ(0, ePower->powerOn());
    for (ClockMode mode : {MediumHigh, MediumLow, Lower, Functional}) {
        EXPECT_EQ(0, ePower->setClockMode(mode));
        EXPECT_EQ(mode, ePower->getClockMode());
    }
    EXPECT_EQ(0, ePower->powerOff());
}

TEST_F(NimboPowerTest, TestAfterColdBootSuspendClockModeIsUnknown) {
    EXPECT_EQ(0, ePower->powerOn());
    EXPECT_EQ(0, ePower->suspend());
    EXPECT_EQ(Unknown, ePower->getClockMode());
}

TEST_F(NimboPowerTest, TestAfterColdBootSuspendResumeClockModeIsFunctional) {
    EXPECT_EQ(0, ePower->powerOn());
    EXPECT_EQ(0, ePower->suspend());
    EXPECT_EQ(0, ePower->resume());
    EXPECT_EQ(Functional, ePower->getClockMode());
}

TEST_F(NimboPowerTest, TestSetClockModeWhileInOffStateFails) {
    EXPECT_EQ(0, ePower->powerOff());
    EXPECT_EQ(-22, ePower->setClockMode(Functional));
}

TEST_F(NimboPowerTest, TestSetClockModeWhileInSuspendStateFails) {
    EXPECT_EQ(0, ePower->powerOn());
    EXPECT_EQ(0, ePower->suspend());
    EXPECT_EQ(-22, ePower->setClockMode(Functional));
}

TEST_F(NimboPowerTest, TestSetClockModeWhileInStandbyStateOkay) {
    EXPECT_EQ(0, ePower->powerOn());
    EXPECT_EQ(0, ePower->standby());
    EXPECT_EQ(0, ePower->setClockMode(Functional));
}

TEST_F(NimboPowerTest, TestPoweroffResetsClockModeToUnknown) {
    EXPECT_EQ(0, ePower->powerOn());
    EXPECT_EQ(0, ePower->powerOff());
    EXPECT_EQ(Unknown, ePower->getClockMode());
}

TEST_F(NimboPowerTest, TestStandbyResumeTimes10) {
    EXPECT_EQ(0, ePower->powerOn());
    for (int i = 1; i <= 10; ++i) {
        LOG(INFO) << "Standby iteration #" << i;
        EXPECT_EQ(0, ePower->standby()) << "failed on iteration " << i;
        EXPECT_EQ(0, ePower->resume()) << "failed on iteration " << i;
    }
    EXPECT_EQ(0, ePower->powerOff());
}

TEST_F(NimboPowerTest, TestOnStandbyResumeSuspendResumeOff) {
    EXPECT_EQ(0, ePower->powerOn());
    EXPECT_EQ(0, ePower->standby());
    EXPECT_EQ(0, ePower->resume());
    EXPECT_EQ(0, ePower->suspend());
    EXPECT_EQ(0, ePower->resume());
    EXPECT_EQ(0, ePower->powerOff());
}

TEST_F(NimboPowerTest, TestOnDelaySuspendResumeOff) {
    EXPECT_EQ(0, ePower->powerOn());
    Delay(3);
    EXPECT_EQ(0, ePower->suspend());
    EXPECT_EQ(0, ePower->resume());
    EXPECT_EQ(0, ePower->powerOff());
}

TEST_F(NimboPowerTest, TestSuspendResumeTimes3) {
    EXPECT_EQ(0, ePower->powerOn());
    Delay(3);
    EXPECT_EQ(0, ePower->suspend());
    EXPECT_EQ(0, ePower->resume());
    Delay(1);
    EXPECT_EQ(0, ePower->suspend());
    EXPECT_EQ(0, ePower->resume());
    Delay(1);
    EXPECT_EQ(0, ePower->suspend());
    EXPECT_EQ(0, ePower->resume());
    EXPECT_EQ(0, ePower->powerOff());
}

TEST_F(NimboPowerTest, DISABLED_StressTestSuspendResume_100k) {
    EXPECT_EQ(0, ePower->powerOn());
    for (int i = 1; i <= gIterationCount; ++i) {
        LOG(INFO) << "Suspend iteration #" << i;
        ASSERT_EQ(0, ePower->suspend()) << "failed on iteration " << i;
        ASSERT_EQ(0, ePower->resume()) << "failed on iteration " << i;
    }
    EXPECT_EQ(0, ePower->powerOff());
}

namespace {

void PrintUsage(FILE* out) {
    fprintf(out,
            "usage: nimbo_power_test [test framework flags] [ITERATIONS]\n"
            "Runs the power-sequencing scenarios of the suite NimboPowerTest against the\n"
            "coprocessor. With exactly one argument besides the framework's flags, ITERATIONS\n"
            "(a whole number from 1 up) sets the iterations of the disabled stress scenario;\n"
            "otherwise it runs %d. Run that scenario with\n"
            "--gtest_also_run_disabled_tests --gtest_filter='*Stress*'. The exit status is 0\n"
            "when every scenario run passed, 1 when one failed or no coprocessor was found, and\n"
            "2 for a bad ITERATIONS.\n\n",
            nimbo_power_test::kDefaultIterationCount);
}

}  // namespace

int main(int argc, char** argv) {
    platform::SetUpProcessLogging(argv[0]);
    bool help = false;
    for (int i = 1; i < argc; ++i) {
        if (strcmp(argv[i], "--help") == 0 || strcmp(argv[i], "-h") == 0) help = true;
    }
    if (help) PrintUsage(stdout);
    // The framework takes its own flags first, so none of them is read as the count.
    ::testing::InitGoogleTest(&argc, argv);
    if (help) return RUN_ALL_TESTS();  // prints the framework's flags and runs nothing

    if (nimbo_power_test::ParseIterationCount(argc, argv, &gIterationCount) != 0) {
        fprintf(stderr, "nimbo_power_test: bad ITERATIONS '%s': a whole number from 1 up\n",
                argv[1]);
        PrintUsage(stderr);
        return 2;
    }
    // Without a chip every scenario would fail at its fixture, each with the same error: say it
    // once, with the path looked for.
    if (!::testing::GTEST_FLAG(list_tests) && !android::NimboPowerKite::isNimboPresent()) {
        fprintf(stderr, "nimbo_power_test: no coprocessor: %s does not exist\n",
                platform::DevicePath(android::NimboPowerKite::gNimboStateDevicePath).c_str());
        return 1;
    }
    return RUN_ALL_TESTS();
}
