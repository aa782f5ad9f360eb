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

#include "NimboPowerKite.h"
#include "platform/ProcessLogging.h"

using android::NimboPowerKite::NimboPowerKite;
using namespace android::NimboPowerKite::NimboClockControl;

// Iterations of the stress scenario.
int gIterationCount = 100000;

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

int main(int argc, char** argv) {
    platform::SetUpProcessLogging(argv[0]);
    if (argc == 2) {
        gIterationCount = atoi(argv[1]);
    } else {
        gIterationCount = 100000;
    }
    for (int i = 1; i < argc; ++i) {
        if (strcmp(argv[i], "--help") == 0 || strcmp(argv[i], "-h") == 0) {
            printf("usage: nimbo_power_test [ITERATIONS] [test framework flags]\n"
                   "Runs the power-sequencing scenarios of the suite NimboPowerTest against the\n"
                   "coprocessor. With exactly one argument, ITERATIONS sets the iterations of\n"
                   "the disabled stress scenario (default 100000); run it with\n"
                   "GTEST_ALSO_RUN_DISABLED_TESTS=1. The exit status is 0 when every scenario\n"
                   "run passed.\n\n");
            break;
        }
    }
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
