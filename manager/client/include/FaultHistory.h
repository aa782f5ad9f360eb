/*
 * The chip's fault history: a record per fatal report (FaultRecord.h), the last kKept in memory
 * for the dump, each also written to disk (FaultStore.h) by a thread of its own, so a slow or
 * full disk never delays a restart; the records on disk are read back at start-up.
 *
 * Lifecycle of a record: open() when a report starts a restart, addToWaiting() for reports that
 * share that restart, takeWaiting() when the restart's power cycle begins, restartBegins() with
 * what it found, restartEnded() with its outcome. Every step saves the record.
 *
 * Thread-safe. mLock is a leaf: nothing is taken while it is held, so the fatal path may call in
 * under the reboot lock, and the reboot thread under the manager lock.
 */
#pragma once

#include <android-base/thread_annotations.h>

#include <condition_variable>
#include <deque>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "FaultRecord.h"
#include "FaultStore.h"

namespace android {
namespace NimboManager {

class FaultHistory {
  public:
    static constexpr size_t kKept = FaultStore::kMaxFiles;

    // What a restart found when its power cycle began.
    struct RestartContext {
        std::string chipState;
        std::vector<FaultRecord::Service> services;
        std::vector<FaultRecord::ZoneReading> zones;
        int32_t failedRestartsBefore = 0;
    };

    FaultHistory() = default;
    // Ends the writer once it has written (or failed to write) every record queued.
    ~FaultHistory();

    // Reads the records kept on disk and starts the writer. Called once, before any report.
    void load() EXCLUDES(mLock);

    // A report that starts a restart: a new record, waiting for its restart, with the chip's last
    // log lines and the clock mode believed at the report. Returns its id.
    uint32_t open(const FaultReport& report, std::vector<std::string> chipLog, int32_t clockMode)
            EXCLUDES(mLock);
    // A report that a waiting restart covers: kept in that restart's record.
    void addToWaiting(const FaultReport& report) EXCLUDES(mLock);
    // The waiting restart's power cycle begins: its record's id (0 when there is none).
    uint32_t takeWaiting() EXCLUDES(mLock);
    void restartBegins(uint32_t id, RestartContext context) EXCLUDES(mLock);
    // Returns the record's one-line summary (empty for an unknown id).
    std::string restartEnded(uint32_t id, bool succeeded, int64_t restartMs) EXCLUDES(mLock);

    // For the dump: one line per record, newest last; one record whole; the newest one's line.
    std::string list() EXCLUDES(mLock);
    std::string show(uint32_t id) EXCLUDES(mLock);
    std::string lastSummary() EXCLUDES(mLock);

    FaultHistory(const FaultHistory&) = delete;
    FaultHistory& operator=(const FaultHistory&) = delete;

  private:
    FaultRecord* findLocked(uint32_t id) REQUIRES(mLock);
    void saveLocked(uint32_t id) REQUIRES(mLock);
    // The writer: takes the next record to write (false when quitting), then writes it.
    bool nextToWrite(FaultRecord* record) EXCLUDES(mLock);
    void writeLoop() EXCLUDES(mLock);

    std::mutex mLock;
    std::deque<FaultRecord> mRecords GUARDED_BY(mLock);  // oldest first, at most kKept
    uint32_t mNextId GUARDED_BY(mLock) = 1;
    uint32_t mWaitingId GUARDED_BY(mLock) = 0;
    // Ids whose record changed since it was last written, and whether the writer is to end.
    std::deque<uint32_t> mUnsaved GUARDED_BY(mLock);
    bool mQuit GUARDED_BY(mLock) = false;
    std::condition_variable mCond;
    std::thread mWriter;
    // Used by the writer alone (and by load() before the writer starts).
    FaultStore mStore;
    uint64_t mFailedWrites = 0;
};

}  // namespace NimboManager
}  // namespace android
