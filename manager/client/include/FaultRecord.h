/*
 * What the daemon knew when the chip failed: one record per fatal report, made when the report
 * is raised and completed when its restart ends. Reports that come while a restart is waiting
 * share that restart and are kept in its record.
 *
 * A record is written to disk as text: a version line, one "key value" line per field (values
 * escaped, so one line each whatever the chip logged), and a closing line with a checksum of
 * everything before it. Files that do not read back whole are never trusted.
 */
#pragma once

#include <stdint.h>

#include <string>
#include <vector>

namespace android {
namespace NimboManager {

// Where a fatal report came from.
enum class FaultSource {
    kErrorEvent,          // the driver's error event (detail: the character it read)
    kFailedTransition,    // a power transition failed (detail: which one)
    kThermalClockChange,  // the thermal policy's clock change failed
    kWatchdog,            // no heartbeat echo in time
    kChipFoundOff,        // a resume found the chip off under services the table still held
    kTest,                // the test hook
    kOther,               // any other reason text
};

const char* FaultSourceName(FaultSource source);

// The fatal reports the daemon raises. Each has one reason text (FaultReasonText), which
// FaultSourceOfReason reads back as its source; any other text reads as FaultSource::kOther.
enum class FaultReason {
    kErrorEvent,
    kFailedResume,
    kFailedStandby,
    kFailedSuspend,
    kFailedClockChange,
    kWatchdogTimeout,
    kChipFoundOff,
    kTest,
};

const char* FaultReasonText(FaultReason reason);

// The fatal report's reason text as the daemon raises it, read as its source.
FaultSource FaultSourceOfReason(const std::string& reason, std::string* detail);

// One fatal report.
struct FaultReport {
    int64_t wallMs = 0;       // wall clock, milliseconds since the epoch
    int64_t monotonicUs = 0;  // CLOCK_MONOTONIC, microseconds: the trace's clock
    std::string reason;
    FaultSource source = FaultSource::kOther;
    std::string detail;  // the error event's character, the transition that failed
};

struct FaultRecord {
    // Bounds on what one record holds, so a file's size is bounded too.
    static constexpr size_t kMaxServices = 64;
    static constexpr size_t kMaxChipLogLines = 32;
    static constexpr size_t kMaxZones = 16;
    static constexpr size_t kMaxMergedReports = 16;
    static constexpr size_t kMaxTextLength = 512;
    static constexpr size_t kMaxFileSize = 64 * 1024;

    enum class Outcome { kPending, kSucceeded, kFailed };

    struct Service {
        int32_t id = 0;
        int32_t clientPid = 0;
        std::string requestedState;  // "SUSPEND", "STANDBY", "RESUME"
    };
    struct ZoneReading {
        std::string zone;
        int64_t milliCelsius = 0;
    };

    uint32_t id = 0;  // increasing across daemon restarts
    FaultReport report;
    // Reports that shared this record's restart, and how many more there were than were kept.
    std::vector<FaultReport> merged;
    uint32_t mergedNotKept = 0;
    // The chip's last log lines forwarded before the report, oldest first.
    std::vector<std::string> chipLog;
    // The clock mode the daemon believed when the report came.
    int32_t clockMode = 5;
    // What the restart found when it began: the chip state the daemon believed, the service
    // table and the last thermal readings, and how many restarts in a row had failed before it.
    bool restartBegan = false;
    std::string chipState;
    std::vector<Service> services;
    std::vector<ZoneReading> zones;
    int32_t failedRestartsBefore = 0;
    Outcome outcome = Outcome::kPending;
    int64_t restartMs = 0;  // how long the restart took

    // One line: id, time, source, reason, services, outcome.
    std::string summary() const;
    // The whole record, for the dump.
    std::string describe() const;

    // The file's text, and its reading back. Decode returns false, with |why|, for text that is
    // not a whole record of this version: damaged, cut short, too large, or not ours.
    std::string encode() const;
    static bool decode(const std::string& text, FaultRecord* out, std::string* why);
};

}  // namespace NimboManager
}  // namespace android
