#pragma once

#include <android-base/thread_annotations.h>

#include <chrono>
#include <mutex>
#include <string>
#include <vector>

namespace testing_support {

// One log record, from either the base logging facility or liblog.
struct LogRecord {
    int bufferId;  // log_id_t; LOG_ID_DEFAULT (-1) when the writer named none
    int priority;  // android_LogPriority
    std::string tag;
    std::string file;  // base logging only
    unsigned int line = 0;
    std::string message;
};

// Captures every record written through android::base logging and through liblog while it
// lives, and restores stderr logging afterwards. Records still go to stderr as well, so a failing
// test shows what happened. One capture at a time per process.
class ScopedLogCapture {
  public:
    ScopedLogCapture();
    ~ScopedLogCapture();
    ScopedLogCapture(const ScopedLogCapture&) = delete;
    ScopedLogCapture& operator=(const ScopedLogCapture&) = delete;

    std::vector<LogRecord> records() const;
    void clear();

    // True if a record with exactly this priority, tag and message was captured.
    bool contains(int priority, const std::string& tag, const std::string& message) const;
    // Number of records with this exact message (any priority and tag).
    size_t count(const std::string& message) const;
    // Waits until contains() holds, up to |timeout|.
    bool waitFor(int priority, const std::string& tag, const std::string& message,
                 std::chrono::milliseconds timeout = std::chrono::seconds(10)) const;
    // All captured messages, one per line, for failure output.
    std::string dump() const;

    void add(LogRecord record);

  private:
    int mPreviousSeverity = 0;
    int mPreviousPriority = 0;
    mutable std::mutex mLock;
    std::vector<LogRecord> mRecords GUARDED_BY(mLock);
};

}  // namespace testing_support
