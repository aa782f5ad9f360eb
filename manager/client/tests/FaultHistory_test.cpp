// The fault record's file format, the store's folder and the history's lifecycle, in-process.

#include "FaultHistory.h"

#include <android-base/file.h>
#include <android/log.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <testing/LogCapture.h>
#include <testing/TempDeviceRoot.h>
#include <unistd.h>

#include <set>
#include <string>
#include <utility>
#include <vector>

#include "FaultRecord.h"
#include "FaultStore.h"

namespace android {
namespace NimboManager {
namespace {

using testing_support::TempDeviceRoot;

FaultRecord SampleRecord(uint32_t id) {
    FaultRecord record;
    record.id = id;
    record.report = {1799049497248, 2313585998, "error event reported by kernel",
                     FaultSource::kErrorEvent, "1"};
    record.merged.push_back({1799049497300, 2313586050, "failed to resume",
                             FaultSource::kFailedTransition, "resume"});
    record.chipLog = {"I chiptag: NIMBO (00:01.777 P1 T1): hello chip",
                      "E cam: line with\nnewline, \\ backslash and \x1b[31m escape"};
    record.clockMode = 4;
    record.restartBegan = true;
    record.chipState = "RESUME";
    record.services = {{5, 1234, "RESUME"}, {6, 1235, "SUSPEND"}};
    record.zones = {{"kpx_cpu", 41000}, {"kpx lpddr", -1}};
    record.failedRestartsBefore = 2;
    record.outcome = FaultRecord::Outcome::kSucceeded;
    record.restartMs = 812;
    return record;
}

// Each report the daemon raises has a text of its own that reads back as its source, never as
// "other"; a text the daemon does not raise is "other", with no detail.
TEST(FaultRecordTest, EachReasonReadsBackAsItsSource) {
    using R = FaultReason;
    using S = FaultSource;
    const std::vector<std::pair<R, S>> reasons = {
            {R::kErrorEvent, S::kErrorEvent},
            {R::kFailedResume, S::kFailedTransition},
            {R::kFailedStandby, S::kFailedTransition},
            {R::kFailedSuspend, S::kFailedTransition},
            {R::kFailedClockChange, S::kThermalClockChange},
            {R::kWatchdogTimeout, S::kWatchdog},
            {R::kChipFoundOff, S::kChipFoundOff},
            {R::kTest, S::kTest},
    };
    std::set<std::string> texts;
    for (const auto& [reason, source] : reasons) {
        const std::string text = FaultReasonText(reason);
        SCOPED_TRACE(text);
        EXPECT_FALSE(text.empty());
        EXPECT_TRUE(texts.insert(text).second) << "a text two reasons share";
        EXPECT_EQ(FaultSourceOfReason(text, nullptr), source);
    }
    // A failed transition names the transition.
    std::string detail;
    FaultSourceOfReason(FaultReasonText(R::kFailedStandby), &detail);
    EXPECT_EQ(detail, "standby");
    EXPECT_EQ(FaultSourceOfReason("failed to Resume", &detail), S::kOther);
    EXPECT_EQ(detail, "");
}

TEST(FaultRecordTest, AWholeRecordReadsBackAsItWasWritten) {
    const FaultRecord record = SampleRecord(7);
    const std::string text = record.encode();
    // One line per field whatever the chip logged: no raw control character in the file.
    for (char c : text) EXPECT_TRUE(c == '\n' || (c >= 0x20 && c != 0x7f)) << int(c);

    FaultRecord back;
    std::string why;
    ASSERT_TRUE(FaultRecord::decode(text, &back, &why)) << why;
    EXPECT_EQ(back.encode(), text);
    EXPECT_EQ(back.chipLog, record.chipLog);
    EXPECT_EQ(back.zones[1].zone, "kpx lpddr");
    EXPECT_EQ(back.merged.at(0).detail, "resume");
    EXPECT_EQ(back.services.at(1).clientPid, 1235);

    const std::string summary = back.summary();
    EXPECT_NE(summary.find("fault 7: "), std::string::npos) << summary;
    EXPECT_NE(summary.find("error-event (1): error event reported by kernel (+1 reports)"),
              std::string::npos)
            << summary;
    EXPECT_NE(summary.find("services: 5,6; restart succeeded in 812 ms"), std::string::npos)
            << summary;
    const std::string whole = back.describe();
    EXPECT_NE(whole.find("    service 6 client pid 1235 requests SUSPEND\n"), std::string::npos)
            << whole;
    EXPECT_NE(whole.find("restarts failed in a row before it: 2"), std::string::npos) << whole;
    // What the chip logged is shown escaped, never raw.
    EXPECT_NE(whole.find("line with\\nnewline, \\\\ backslash and \\x1b[31m escape"),
              std::string::npos)
            << whole;
}

TEST(FaultRecordTest, ATextThatIsNotAWholeRecordIsRefused) {
    const std::string good = SampleRecord(3).encode();
    std::string flipped = good;
    flipped[flipped.find("service 5") + 8] = '9';
    struct Case {
        const char* name;
        std::string text;
        const char* why;
    };
    const Case cases[] = {
            {"empty", "", "not a fault record of this version"},
            {"foreign", "hello world\n", "not a fault record of this version"},
            {"other version", "nimbo-fault 2\n" + good.substr(good.find('\n') + 1),
             "not a fault record of this version"},
            {"cut short", good.substr(0, good.size() / 2), "cut short"},
            {"a byte changed", flipped, "checksum does not match"},
            {"too large", good + std::string(FaultRecord::kMaxFileSize, 'x'), "too large"},
    };
    for (const Case& c : cases) {
        FaultRecord out;
        std::string why;
        EXPECT_FALSE(FaultRecord::decode(c.text, &out, &why)) << c.name;
        EXPECT_EQ(why, c.why) << c.name;
    }
}

class FaultStoreTest : public ::testing::Test {
  protected:
    std::string folder() const { return root.resolve(FaultStore::kFolder); }
    std::string file(uint32_t id) const {
        char name[32];
        snprintf(name, sizeof(name), "/fault-%08u", id);
        return folder() + name;
    }
    TempDeviceRoot root;
    testing_support::ScopedLogCapture logs;
};

TEST_F(FaultStoreTest, RecordsAreWrittenWithSafeModesAndOnlyTheNewestAreKept) {
    FaultStore store;
    for (uint32_t id = 1; id <= FaultStore::kMaxFiles + 3; ++id) {
        ASSERT_EQ(store.write(SampleRecord(id)), 0) << id;
    }
    struct stat st;
    ASSERT_EQ(stat(file(FaultStore::kMaxFiles + 3).c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0640u);
    ASSERT_EQ(stat(folder().c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0770u);
    for (uint32_t id = 1; id <= 3; ++id) EXPECT_NE(access(file(id).c_str(), F_OK), 0) << id;

    FaultStore again;
    const std::vector<FaultRecord> loaded = again.load();
    ASSERT_EQ(loaded.size(), FaultStore::kMaxFiles);
    EXPECT_EQ(loaded.front().id, 4u);
    EXPECT_EQ(loaded.back().id, FaultStore::kMaxFiles + 3);
    EXPECT_EQ(loaded.back().encode(), SampleRecord(FaultStore::kMaxFiles + 3).encode());
}

TEST_F(FaultStoreTest, DamagedForeignAndLinkedFilesAreSkippedWithOneLineEach) {
    FaultStore store;
    ASSERT_EQ(store.write(SampleRecord(1)), 0);
    ASSERT_EQ(store.write(SampleRecord(2)), 0);
    // Damaged: cut short. Foreign: a name not ours. A link, and a record whose id is not its
    // name's. A temporary file left by a write that never finished.
    std::string text;
    ASSERT_TRUE(android::base::ReadFileToString(file(2), &text));
    ASSERT_TRUE(android::base::WriteStringToFile(text.substr(0, 40), file(2)));
    ASSERT_TRUE(android::base::WriteStringToFile("notes", folder() + "/notes.txt"));
    const std::string outside = root.path() + "/outside";
    ASSERT_TRUE(android::base::WriteStringToFile(SampleRecord(3).encode(), outside));
    ASSERT_EQ(symlink(outside.c_str(), file(3).c_str()), 0);
    ASSERT_TRUE(android::base::WriteStringToFile(SampleRecord(9).encode(), file(4)));
    ASSERT_TRUE(android::base::WriteStringToFile("partial", folder() + "/.fault-00000005.tmp"));

    FaultStore again;
    const std::vector<FaultRecord> loaded = again.load();
    ASSERT_EQ(loaded.size(), 1u);
    EXPECT_EQ(loaded[0].id, 1u);
    EXPECT_TRUE(logs.contains(ANDROID_LOG_WARN, "NimboManagerServer",
                              "fault history: skipped fault-00000002: cut short"));
    EXPECT_TRUE(logs.contains(ANDROID_LOG_WARN, "NimboManagerServer",
                              "fault history: skipped notes.txt: not a fault record's name"));
    EXPECT_TRUE(logs.contains(ANDROID_LOG_WARN, "NimboManagerServer",
                              "fault history: skipped fault-00000003: Too many levels of "
                              "symbolic links"));
    EXPECT_TRUE(logs.contains(ANDROID_LOG_WARN, "NimboManagerServer",
                              "fault history: skipped fault-00000004: its id is not its name's"));
    EXPECT_NE(access((folder() + "/.fault-00000005.tmp").c_str(), F_OK), 0);

    // Writing through the planted link's name replaces the link; its target is untouched.
    ASSERT_EQ(again.write(SampleRecord(3)), 0);
    struct stat st;
    ASSERT_EQ(lstat(file(3).c_str(), &st), 0);
    EXPECT_TRUE(S_ISREG(st.st_mode));
    ASSERT_TRUE(android::base::ReadFileToString(outside, &text));
    EXPECT_EQ(text, SampleRecord(3).encode());
}

TEST_F(FaultStoreTest, AFolderReachedThroughALinkIsRefused) {
    const std::string elsewhere = root.path() + "/elsewhere";
    ASSERT_EQ(mkdir(elsewhere.c_str(), 0700), 0);
    root.makeDirs("/data/vendor/nimbo");
    ASSERT_EQ(symlink(elsewhere.c_str(), folder().c_str()), 0);
    FaultStore store;
    const int r = store.write(SampleRecord(1));
    EXPECT_TRUE(r == -ENOTDIR || r == -ELOOP) << r;
    EXPECT_NE(access((elsewhere + "/fault-00000001").c_str(), F_OK), 0);
    EXPECT_TRUE(store.load().empty());
}

TEST_F(FaultStoreTest, TheHistoryKeepsMergedReportsAndSurvivesANewDaemon) {
    {
        FaultHistory history;
        history.load();
        const FaultReport first{1, 10, "watchdog timeout", FaultSource::kWatchdog, ""};
        const FaultReport second{2, 20, "failed to suspend", FaultSource::kFailedTransition,
                                 "suspend"};
        EXPECT_EQ(history.open(first, {"I tag: last words"}, 4), 1u);
        history.addToWaiting(second);
        EXPECT_EQ(history.takeWaiting(), 1u);
        EXPECT_EQ(history.takeWaiting(), 0u);  // one restart per waiting record
        // A report after the restart began is a record of its own.
        EXPECT_EQ(history.open(second, {}, 5), 2u);
        history.restartBegins(1, {"RESUME", {{5, 99, "RESUME"}}, {{"kpx_cpu", 40000}}, 0});
        const std::string summary = history.restartEnded(1, true, 12);
        EXPECT_NE(summary.find("fault 1: "), std::string::npos);
        EXPECT_NE(summary.find("watchdog: watchdog timeout (+1 reports); services: 5; restart "
                               "succeeded in 12 ms"),
                  std::string::npos)
                << summary;
    }  // the history's end waits for its writer to write what is queued
    FaultHistory reloaded;
    reloaded.load();
    const std::string list = reloaded.list();
    EXPECT_NE(list.find("fault 1: "), std::string::npos) << list;
    EXPECT_NE(list.find("fault 2: "), std::string::npos) << list;
    EXPECT_NE(reloaded.show(1).find("also reported: "), std::string::npos);
    EXPECT_NE(reloaded.show(1).find("    I tag: last words\n"), std::string::npos);
    EXPECT_EQ(reloaded.show(9), "no fault 9 kept\n");
    // Ids go on from the newest kept.
    EXPECT_EQ(reloaded.open({3, 30, "test fatal", FaultSource::kTest, ""}, {}, 5), 3u);
}

}  // namespace
}  // namespace NimboManager
}  // namespace android
