// What peers may make a process hold before a call takes it, and failures logged once and then
// counted.

#include <gtest/gtest.h>
#include <hidl/RepeatedFailureLog.h>
#include <hwbinder/Parcel.h>

#include <chrono>

#include "IncomingBudget.h"

using android::hardware::IncomingBudget;
using android::hardware::Parcel;
using android::hardware::RepeatedFailureLog;
using Admission = IncomingBudget::Admission;
using Hold = IncomingBudget::Hold;
using Usage = IncomingBudget::Usage;

TEST(IncomingBudgetTest, LimitsKeepAShareOfTheDescriptorLimitForTheProcess) {
    struct Case {
        size_t descriptorLimit;
        size_t descriptors;
        size_t fds;
    };
    const Case cases[] = {{1024, 768, 256}, {32768, 24576, 8192}, {256, 128, 64}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.descriptorLimit);
        const IncomingBudget::Limits limits = IncomingBudget::limitsFor(c.descriptorLimit);
        EXPECT_EQ(c.descriptors, limits.descriptors);
        EXPECT_EQ(c.fds, limits.fds);
        EXPECT_EQ(std::min(Parcel::kMaxFds, c.fds), limits.fdsPerProcess);
        EXPECT_LE(limits.bytes, 8u * 1024 * 1024);
        EXPECT_GE(limits.bytesPerProcess, Parcel::kMaxDataSize);
    }
}

TEST(IncomingBudgetTest, ConnectionsAreCountedWhileTheyAreHeld) {
    IncomingBudget budget;
    IncomingBudget::Limits limits = IncomingBudget::limitsFor(1024);
    limits.connectionsPerProcess = 3;
    limits.descriptors = 5;
    budget.setLimits(limits);
    Usage none;
    for (int round = 0; round < 100; ++round) {  // far past the bound, one at a time
        ASSERT_EQ(Admission::kAdmitted, budget.admitConnection(1)) << round;
        budget.closeConnection(1, &none);
    }
    for (int i = 0; i < 3; ++i) EXPECT_EQ(Admission::kAdmitted, budget.admitConnection(1));
    EXPECT_EQ(Admission::kProcessFull, budget.admitConnection(1));
    EXPECT_EQ(Admission::kAdmitted, budget.admitConnection(2));
    EXPECT_EQ(Admission::kAdmitted, budget.admitConnection(2));
    EXPECT_EQ(Admission::kAllFull, budget.admitConnection(3));
    budget.closeConnection(1, &none);
    EXPECT_EQ(Admission::kAdmitted, budget.admitConnection(3));
    EXPECT_EQ(5u, budget.connections());
}

TEST(IncomingBudgetTest, HeldDescriptorsAndBytesAreBoundedPerProcessAndInAll) {
    IncomingBudget budget;
    IncomingBudget::Limits limits = IncomingBudget::limitsFor(1024);
    limits.fdsPerProcess = 10;
    limits.fds = 15;
    limits.bytesPerProcess = 1000;
    limits.bytes = 1500;
    limits.descriptors = 100;
    budget.setLimits(limits);
    ASSERT_EQ(Admission::kAdmitted, budget.admitConnection(1));
    ASSERT_EQ(Admission::kAdmitted, budget.admitConnection(1));
    ASSERT_EQ(Admission::kAdmitted, budget.admitConnection(2));
    Usage a, b, c;
    EXPECT_EQ(Hold::kHeld, budget.hold(1, &a, {6, 600}));
    EXPECT_EQ(Hold::kOverProcess, budget.hold(1, &b, {5, 0})) << "the process's descriptors";
    EXPECT_EQ(Hold::kOverProcess, budget.hold(1, &b, {0, 401})) << "the process's bytes";
    EXPECT_EQ(0u, b.fds);
    EXPECT_EQ(Hold::kHeld, budget.hold(1, &b, {4, 400}));
    EXPECT_EQ(Hold::kOverAll, budget.hold(2, &c, {6, 0})) << "all peers' descriptors";
    EXPECT_EQ(Hold::kOverAll, budget.hold(2, &c, {0, 501})) << "all peers' bytes";
    // Process 1 holds more than 2 would with what it asks for: it is the one to give way.
    EXPECT_EQ(1, budget.largerHolderThan(2, {6, 0}));
    EXPECT_EQ(0, budget.largerHolderThan(1, {1, 0})) << "none holds more than the largest";
    EXPECT_EQ(Hold::kHeld, budget.hold(2, &c, {5, 500}));
    EXPECT_EQ(15u, budget.held().fds);
    // What a connection gives back is free for others.
    EXPECT_EQ(Hold::kHeld, budget.hold(1, &a, {1, 100}));
    EXPECT_EQ(Hold::kHeld, budget.hold(2, &c, {10, 1000}));
    budget.closeConnection(2, &c);
    EXPECT_EQ(5u, budget.held().fds);
    EXPECT_EQ(500u, budget.held().bytes);
    EXPECT_EQ(Hold::kOverProcess, budget.hold(3, &c, {1, 1})) << "no connection was admitted";
}

TEST(RepeatedFailureLogTest, TheFirstIsLoggedAndTheRestCountedIntoASummaryEachPeriod) {
    using namespace std::chrono_literals;
    auto now = std::chrono::steady_clock::time_point() + std::chrono::hours(1);
    RepeatedFailureLog log(5s, [&now] { return now; });
    EXPECT_TRUE(log.count().logInFull);
    for (int i = 0; i < 1000; ++i) {
        const RepeatedFailureLog::Verdict verdict = log.count();
        ASSERT_FALSE(verdict.logInFull);
        ASSERT_EQ(0u, verdict.summarized);
    }
    now += 5s;
    RepeatedFailureLog::Verdict summary = log.count();
    EXPECT_FALSE(summary.logInFull);
    EXPECT_EQ(1001u, summary.summarized);
    EXPECT_EQ(5, summary.seconds);
    // The next period's failures go into the next summary, however late it comes.
    log.count();
    now += 60s;
    summary = log.count();
    EXPECT_EQ(2u, summary.summarized);
    EXPECT_EQ(60, summary.seconds);
    // After a quiet period, the next failure is logged in full again.
    now += 5s;
    EXPECT_TRUE(log.count().logInFull);
    EXPECT_EQ(0u, log.count().summarized);
}
