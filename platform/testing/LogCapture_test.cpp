#define LOG_TAG "CaptureTest"

#include "testing/LogCapture.h"

#include <android-base/logging.h>
#include <android/log.h>
#include <gtest/gtest.h>

#include <thread>

namespace testing_support {
namespace {

TEST(LogCaptureTest, CapturesBaseLoggingWithTagFileAndLine) {
    ScopedLogCapture capture;
    const unsigned int line = __LINE__ + 1;
    LOG(WARNING) << "initialize: attempt " << 3;
    std::vector<LogRecord> records = capture.records();
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0].priority, ANDROID_LOG_WARN);
    EXPECT_EQ(records[0].tag, "CaptureTest");
    EXPECT_EQ(records[0].message, "initialize: attempt 3");
    EXPECT_NE(records[0].file.find("LogCapture_test.cpp"), std::string::npos);
    EXPECT_EQ(records[0].line, line);
}

TEST(LogCaptureTest, CapturesLiblogWithBuffer) {
    ScopedLogCapture capture;
    __android_log_buf_print(LOG_ID_RADIO, ANDROID_LOG_INFO, "VLOG-LC", "value %d", 7);
    __android_log_print(ANDROID_LOG_ERROR, "PKTRECD", "plain");
    __android_log_buf_write(LOG_ID_RADIO, ANDROID_LOG_DEBUG, "T", "written");
    std::vector<LogRecord> records = capture.records();
    ASSERT_EQ(records.size(), 3u);
    EXPECT_EQ(records[0].bufferId, LOG_ID_RADIO);
    EXPECT_TRUE(capture.contains(ANDROID_LOG_INFO, "VLOG-LC", "value 7"));
    EXPECT_TRUE(capture.contains(ANDROID_LOG_ERROR, "PKTRECD", "plain"));
    EXPECT_TRUE(capture.contains(ANDROID_LOG_DEBUG, "T", "written"));
    EXPECT_FALSE(capture.contains(ANDROID_LOG_ERROR, "PKTRECD", "other"));
}

TEST(LogCaptureTest, WaitsForARecordFromAnotherThread) {
    ScopedLogCapture capture;
    std::thread writer([] { LOG(ERROR) << "late"; });
    EXPECT_TRUE(capture.waitFor(ANDROID_LOG_ERROR, "CaptureTest", "late"));
    writer.join();
    EXPECT_EQ(capture.count("late"), 1u);
}

}  // namespace
}  // namespace testing_support
