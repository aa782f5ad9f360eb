#define LOG_TAG "NimboManagerServer"

#include "FaultHistory.h"

#include <android-base/logging.h>
#include <string.h>

#include <algorithm>

#include "platform/DevicePath.h"

namespace android {
namespace NimboManager {

FaultHistory::~FaultHistory() {
    {
        std::lock_guard<std::mutex> lock(mLock);
        mQuit = true;
        mCond.notify_all();
    }
    if (mWriter.joinable()) mWriter.join();
}

void FaultHistory::load() {
    std::vector<FaultRecord> records = mStore.load();
    std::lock_guard<std::mutex> lock(mLock);
    for (FaultRecord& record : records) {
        mNextId = std::max(mNextId, record.id + 1);
        mRecords.push_back(std::move(record));
    }
    if (!mRecords.empty()) {
        LOG(INFO) << "fault history: " << mRecords.size() << " earlier faults, the last "
                  << mRecords.back().summary();
    }
    mWriter = std::thread(&FaultHistory::writeLoop, this);
}

uint32_t FaultHistory::open(const FaultReport& report, std::vector<std::string> chipLog,
                            int32_t clockMode) {
    std::lock_guard<std::mutex> lock(mLock);
    FaultRecord record;
    record.id = mNextId++;
    record.report = report;
    if (chipLog.size() > FaultRecord::kMaxChipLogLines) {
        chipLog.erase(chipLog.begin(), chipLog.end() - FaultRecord::kMaxChipLogLines);
    }
    record.chipLog = std::move(chipLog);
    record.clockMode = clockMode;
    mRecords.push_back(std::move(record));
    if (mRecords.size() > kKept) mRecords.pop_front();
    mWaitingId = mRecords.back().id;
    saveLocked(mWaitingId);
    return mWaitingId;
}

void FaultHistory::addToWaiting(const FaultReport& report) {
    std::lock_guard<std::mutex> lock(mLock);
    FaultRecord* record = findLocked(mWaitingId);
    if (record == nullptr) return;
    if (record->merged.size() < FaultRecord::kMaxMergedReports) {
        record->merged.push_back(report);
    } else {
        ++record->mergedNotKept;
    }
    saveLocked(record->id);
}

uint32_t FaultHistory::takeWaiting() {
    std::lock_guard<std::mutex> lock(mLock);
    const uint32_t id = mWaitingId;
    mWaitingId = 0;
    return id;
}

void FaultHistory::restartBegins(uint32_t id, RestartContext context) {
    std::lock_guard<std::mutex> lock(mLock);
    FaultRecord* record = findLocked(id);
    if (record == nullptr) return;
    record->restartBegan = true;
    record->chipState = std::move(context.chipState);
    record->services = std::move(context.services);
    if (record->services.size() > FaultRecord::kMaxServices) {
        record->services.resize(FaultRecord::kMaxServices);
    }
    record->zones = std::move(context.zones);
    if (record->zones.size() > FaultRecord::kMaxZones) record->zones.resize(FaultRecord::kMaxZones);
    record->failedRestartsBefore = context.failedRestartsBefore;
    saveLocked(id);
}

std::string FaultHistory::restartEnded(uint32_t id, bool succeeded, int64_t restartMs) {
    std::lock_guard<std::mutex> lock(mLock);
    FaultRecord* record = findLocked(id);
    if (record == nullptr) return "";
    record->outcome = succeeded ? FaultRecord::Outcome::kSucceeded : FaultRecord::Outcome::kFailed;
    record->restartMs = restartMs;
    saveLocked(id);
    return record->summary();
}

std::string FaultHistory::list() {
    std::lock_guard<std::mutex> lock(mLock);
    std::string out;
    for (const FaultRecord& record : mRecords) out += record.summary() + "\n";
    if (out.empty()) out = "no faults recorded\n";
    return out;
}

std::string FaultHistory::show(uint32_t id) {
    std::lock_guard<std::mutex> lock(mLock);
    const FaultRecord* record = findLocked(id);
    return record != nullptr ? record->describe() : "no fault " + std::to_string(id) + " kept\n";
}

std::string FaultHistory::lastSummary() {
    std::lock_guard<std::mutex> lock(mLock);
    return mRecords.empty() ? "none" : mRecords.back().summary();
}

FaultRecord* FaultHistory::findLocked(uint32_t id) {
    for (FaultRecord& record : mRecords) {
        if (record.id == id) return &record;
    }
    return nullptr;
}

void FaultHistory::saveLocked(uint32_t id) {
    if (std::find(mUnsaved.begin(), mUnsaved.end(), id) == mUnsaved.end()) mUnsaved.push_back(id);
    mCond.notify_all();
}

bool FaultHistory::nextToWrite(FaultRecord* record) {
    std::unique_lock<std::mutex> lock(mLock);
    android::base::ScopedLockAssertion locked(mLock);
    for (;;) {
        mCond.wait(lock, [this]() REQUIRES(mLock) { return mQuit || !mUnsaved.empty(); });
        if (mUnsaved.empty()) return false;  // quitting, with everything written
        const uint32_t id = mUnsaved.front();
        mUnsaved.pop_front();
        if (const FaultRecord* found = findLocked(id)) {
            *record = *found;
            return true;
        }
        // Pushed out of the history meanwhile.
    }
}

void FaultHistory::writeLoop() {
    FaultRecord record;
    while (nextToWrite(&record)) {
        // Off the lock: the disk may be slow or full, and reports go on meanwhile.
        const int r = mStore.write(record);
        if (r != 0) {
            if (mFailedWrites++ == 0) {
                LOG(WARNING) << "fault history: cannot write fault " << record.id << " to "
                             << platform::DevicePath(FaultStore::kFolder) << ": " << strerror(-r)
                             << "; it is kept in memory, and later failures are only counted";
            }
        } else if (mFailedWrites > 0) {
            LOG(INFO) << "fault history: written again after " << mFailedWrites << " failed writes";
            mFailedWrites = 0;
        }
    }
}

}  // namespace NimboManager
}  // namespace android
