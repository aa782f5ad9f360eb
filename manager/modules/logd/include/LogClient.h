/*
 * Forwards the coprocessor's log into the phone's log. start() connects to the chip's log server
 * on channel 8, tells it the destination and the lowest level to send (from system properties),
 * and from then on every record the server sends is written to the Android log, into the record's
 * buffer with its priority and tag, the text prefixed with the chip's time, process and thread:
 *
 *     NIMBO (mm:ss.mmm P<pid> T<tid>): <text>
 *
 * Records arrive on the channel's receiving thread and are formatted on its stack: no allocation
 * per record. Nothing is read past the 4096-byte record: a text without its zero ends there, and a
 * payload length past the record only bounds the tag. A record that still cannot be read (wrong
 * size, damaged, a tag without its zero) is counted and reported ("malformed record dropped",
 * at most once per kReportInterval).
 *
 * start() and stop() are called by one owner at a time (the manager, under its lock) and never
 * wait on the chip: the channel is opened, with its retries, on the client's own thread, so a log
 * channel that answers late holds nobody but that thread.
 */
#pragma once

#include <android-base/thread_annotations.h>
#include <stddef.h>
#include <stdint.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "RecentLines.h"
#include "nimbo/Comm.h"

namespace NimboLog {

// The configuration record sent to the log server (handler 1), in the phone's byte order.
struct LogConfig {
    uint32_t destination;  // 0, 1 or 2
    uint32_t level;        // an Android log priority
};
static_assert(sizeof(LogConfig) == 8, "the configuration record is 8 bytes");

// One log record as the server sends it (handler 0).
inline constexpr size_t kRecordSize = 4096;
inline constexpr size_t kPayloadOffset = 26;
inline constexpr size_t kPayloadCapacity = kRecordSize - kPayloadOffset;  // 4070
// Priority, tag and line must fit the payload of one Android log entry.
inline constexpr size_t kLineCapacity = 4068;

// Why a received record could not be read.
enum class RecordFault {
    kNone,       // read (and forwarded)
    kDamaged,    // the channel reported the message damaged
    kWrongSize,  // not 4096 bytes
    kNoTag,      // no zero ends the tag within the payload length
};

// One parsed record: pointers into the record it was parsed from.
struct LogEntry {
    uint32_t bufferId;
    uint32_t seconds;
    uint32_t nanoseconds;  // bits 0 to 29 of the field
    int32_t pid;
    int32_t tid;
    uint8_t priority;
    const char* tag;
    const char* text;   // not always ending in a zero: |textLength| bytes
    size_t textLength;  // up to the text's zero, or to the end of the record
    size_t textOffset;  // payload bytes before the text: priority, tag and its zero
};

// Splits |size| bytes of |record|. The tag ends at a zero within the payload length (and the
// record); the text runs to its zero, or to the end of the 4096-byte record when it has none,
// whatever the payload length says. Anything but kNone means the record cannot be read.
RecordFault parseRecord(const uint8_t* record, size_t size, LogEntry* entry);

// Writes "NIMBO (mm:ss.mmm P<pid> T<tid>): <text>" into |line| (|capacity| bytes, at least 1),
// cut so that it fits next to the entry's priority and tag in one Android log entry. Returns the
// length written.
size_t formatLine(const LogEntry& entry, char* line, size_t capacity);

// Parses one received record and writes it to the Android log; kNone when it was written. The
// line written is also kept in |recent| when given.
RecordFault forwardRecord(const uint8_t* record, size_t size, RecentLines* recent = nullptr);

class LogClient {
  public:
    static constexpr int kOpenTimeoutMs = 2000;
    static constexpr std::chrono::seconds kReportInterval{10};

    // Starts the client's own thread, which connects when asked to.
    LogClient();
    // Stops the client and joins its thread (which may first finish an open under way).
    ~LogClient();

    // Asks the client's thread to connect, configure the server and start forwarding, and returns
    // at once: the channel may answer late or never, and the owner calls this under its own lock.
    // 0 when that is under way or the client already runs; -EBUSY when a failed receive start
    // left the channel open (stop() closes it). A failed attempt is logged on the client's
    // thread and leaves the client not started, so a later start() tries again.
    int start();
    // Closes the channel and abandons an attempt under way without waiting for it (a channel that
    // opens afterwards is closed at once); nothing is forwarded once it returns.
    void stop();
    // Waits at most |timeout| for the attempt under way to end: 0 when the client runs, the failed
    // step's negative errno, -ENOTCONN when stopped, -ETIMEDOUT when the attempt still runs.
    int awaitStart(std::chrono::milliseconds timeout);
    // Records received that could not be read, since construction.
    uint64_t malformedRecords() const;
    // The last lines forwarded (at most RecentLines::kLines), oldest first. Any thread; takes
    // only the ring's own lock.
    std::vector<std::string> recentLines() { return mRecent.lines(); }

    LogClient(const LogClient&) = delete;
    LogClient& operator=(const LogClient&) = delete;

  private:
    enum class State { kStopped, kConnecting, kStarted, kFailed };

    // Reads the destination and level properties.
    static LogConfig readConfig();
    // Counts a record that could not be read, and logs it unless one was logged less than
    // kReportInterval ago. On the receiving thread.
    void reportMalformed(RecordFault fault, size_t size);
    // The client's thread: runs each attempt start() asks for.
    void run();
    // One attempt: opens, starts receiving, sends the configuration. |lock| is held on entry and
    // on return, released while waiting on the channel.
    void connect(std::unique_lock<std::mutex>& lock, uint64_t attempt) REQUIRES(mLock);

    std::unique_ptr<nimbo::Comm> mComm;
    std::unique_ptr<nimbo::FunctionHandler> mHandler;
    std::mutex mLock;
    std::condition_variable mCond;
    State mState GUARDED_BY(mLock) = State::kStopped;
    // Counts start() and stop() calls: an attempt whose number is no longer current was abandoned.
    uint64_t mAttempt GUARDED_BY(mLock) = 0;
    // The last attempt's result, while kFailed.
    int mResult GUARDED_BY(mLock) = 0;
    // A failed receive start left the channel open; stop() closes it.
    bool mChannelBusy GUARDED_BY(mLock) = false;
    bool mQuit GUARDED_BY(mLock) = false;
    std::thread mThread;
    std::atomic<uint64_t> mMalformed{0};
    RecentLines mRecent;
    std::mutex mReportLock;
    // When a malformed record was last reported; none yet when empty.
    std::optional<std::chrono::steady_clock::time_point> mLastReport GUARDED_BY(mReportLock);
};

}  // namespace NimboLog
