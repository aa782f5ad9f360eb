#include "FaultRecord.h"

#include <android-base/parseint.h>
#include <android-base/stringprintf.h>
#include <android-base/strings.h>
#include <inttypes.h>
#include <platform/CoprocessorTraceNames.h>
#include <time.h>

#include <sstream>
#include <type_traits>

namespace android {
namespace NimboManager {

namespace {

using android::base::StringPrintf;

constexpr char kVersionLine[] = "nimbo-fault 1";

struct SourceName {
    FaultSource source;
    const char* name;
};
constexpr SourceName kSourceNames[] = {
        {FaultSource::kErrorEvent, "error-event"},
        {FaultSource::kFailedTransition, "failed-transition"},
        {FaultSource::kThermalClockChange, "thermal-clock-change"},
        {FaultSource::kWatchdog, "watchdog"},
        {FaultSource::kChipFoundOff, "chip-found-off"},
        {FaultSource::kTest, "test"},
        {FaultSource::kOther, "other"},
};

// The reasons the daemon raises, their texts and their sources. A failed transition names the
// transition.
struct ReasonSource {
    FaultReason reason;
    const char* text;
    FaultSource source;
    const char* detail;
};
constexpr ReasonSource kReasonSources[] = {
        {FaultReason::kErrorEvent, "error event reported by kernel", FaultSource::kErrorEvent, ""},
        {FaultReason::kFailedResume, "failed to resume", FaultSource::kFailedTransition, "resume"},
        {FaultReason::kFailedStandby, "failed to standby", FaultSource::kFailedTransition,
         "standby"},
        {FaultReason::kFailedSuspend, "failed to suspend", FaultSource::kFailedTransition,
         "suspend"},
        {FaultReason::kFailedClockChange, "failed to setClockMode",
         FaultSource::kThermalClockChange, ""},
        {FaultReason::kWatchdogTimeout, "watchdog timeout", FaultSource::kWatchdog, ""},
        {FaultReason::kChipFoundOff, "Nimbo found off at resume", FaultSource::kChipFoundOff, ""},
        {FaultReason::kTest, "test fatal", FaultSource::kTest, ""},
};

bool SourceByName(const std::string& name, FaultSource* out) {
    for (const SourceName& s : kSourceNames) {
        if (name == s.name) {
            *out = s.source;
            return true;
        }
    }
    return false;
}

const char* OutcomeName(FaultRecord::Outcome outcome) {
    switch (outcome) {
        case FaultRecord::Outcome::kPending:
            return "pending";
        case FaultRecord::Outcome::kSucceeded:
            return "succeeded";
        case FaultRecord::Outcome::kFailed:
            return "failed";
    }
    return "pending";
}

bool OutcomeByName(const std::string& name, FaultRecord::Outcome* out) {
    for (auto o : {FaultRecord::Outcome::kPending, FaultRecord::Outcome::kSucceeded,
                   FaultRecord::Outcome::kFailed}) {
        if (name == OutcomeName(o)) {
            *out = o;
            return true;
        }
    }
    return false;
}

// One line whatever the text holds: backslash, control characters (and with |spaces|, blanks,
// for a value among others on its line) become escapes.
std::string Escape(const std::string& text, bool spaces) {
    std::string out;
    out.reserve(text.size());
    for (unsigned char c : text) {
        if (c == '\\') {
            out += "\\\\";
        } else if (c == '\n') {
            out += "\\n";
        } else if (c < 0x20 || c == 0x7f || (spaces && c == ' ')) {
            out += StringPrintf("\\x%02x", c);
        } else {
            out += static_cast<char>(c);
        }
    }
    return out;
}

int HexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
}

bool Unescape(const std::string& text, std::string* out) {
    out->clear();
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '\\') {
            *out += text[i];
            continue;
        }
        if (i + 1 >= text.size()) return false;
        const char next = text[++i];
        if (next == '\\') {
            *out += '\\';
        } else if (next == 'n') {
            *out += '\n';
        } else if (next == 'x' && i + 2 < text.size() && HexDigit(text[i + 1]) >= 0 &&
                   HexDigit(text[i + 2]) >= 0) {
            *out += static_cast<char>(HexDigit(text[i + 1]) * 16 + HexDigit(text[i + 2]));
            i += 2;
        } else {
            return false;
        }
    }
    return out->size() <= FaultRecord::kMaxTextLength;
}

// FNV-1a: enough to tell a damaged file from a whole one (the files are not a secret, and a
// writer that can forge one can write the daemon's own files anyway).
uint64_t Checksum(const char* data, size_t size) {
    uint64_t hash = 14695981039346656037ull;
    for (size_t i = 0; i < size; ++i) {
        hash ^= static_cast<unsigned char>(data[i]);
        hash *= 1099511628211ull;
    }
    return hash;
}

std::string WallTime(int64_t wallMs) {
    const time_t seconds = static_cast<time_t>(wallMs / 1000);
    struct tm local;
    if (localtime_r(&seconds, &local) == nullptr) return std::to_string(wallMs) + " ms";
    char text[32];
    strftime(text, sizeof(text), "%Y-%m-%d %H:%M:%S", &local);
    return StringPrintf("%s.%03d", text, static_cast<int>(wallMs % 1000));
}

std::string Monotonic(int64_t monotonicUs) {
    return StringPrintf("%" PRId64 ".%06" PRId64 " s", monotonicUs / 1000000,
                        monotonicUs % 1000000);
}

std::string SourceText(const FaultReport& report) {
    std::string text = FaultSourceName(report.source);
    if (!report.detail.empty()) text += " (" + Escape(report.detail, false) + ")";
    return text;
}

// A field's number: decimal, in its type's range.
template <typename T>
bool ParseNumber(const std::string& text, T* out) {
    if constexpr (std::is_signed_v<T>) {
        return android::base::ParseInt(text, out);
    } else {
        return android::base::ParseUint(text, out);
    }
}

// The fields of a "key value" line with values separated by blanks.
std::vector<std::string> Fields(const std::string& value) {
    return android::base::Split(value, " ");
}

}  // namespace

const char* FaultSourceName(FaultSource source) {
    for (const SourceName& s : kSourceNames) {
        if (s.source == source) return s.name;
    }
    return "other";
}

const char* FaultReasonText(FaultReason reason) {
    for (const ReasonSource& r : kReasonSources) {
        if (r.reason == reason) return r.text;
    }
    return "";
}

FaultSource FaultSourceOfReason(const std::string& reason, std::string* detail) {
    for (const ReasonSource& r : kReasonSources) {
        if (reason == r.text) {
            if (detail != nullptr) *detail = r.detail;
            return r.source;
        }
    }
    if (detail != nullptr) detail->clear();
    return FaultSource::kOther;
}

std::string FaultRecord::summary() const {
    std::string services;
    for (const Service& s : this->services) {
        services += (services.empty() ? "" : ",") + std::to_string(s.id);
    }
    // The trace marks each restart's end with this line: its prefix is the trace's name for it.
    std::string line =
            std::string(platform::trace_names::kFaultRecordPrefix) +
            StringPrintf("%u: %s, %s: %s", id, WallTime(report.wallMs).c_str(),
                         SourceText(report).c_str(), Escape(report.reason, false).c_str());
    if (!merged.empty() || mergedNotKept > 0) {
        line += StringPrintf(" (+%zu reports)", merged.size() + mergedNotKept);
    }
    line += "; services: " + (restartBegan ? (services.empty() ? "none" : services) : "?");
    line += "; restart ";
    line += OutcomeName(outcome);
    if (outcome != Outcome::kPending) line += StringPrintf(" in %" PRId64 " ms", restartMs);
    return line;
}

std::string FaultRecord::describe() const {
    std::ostringstream out;
    out << "fault " << id << "\n"
        << "  time: " << WallTime(report.wallMs) << " (monotonic " << Monotonic(report.monotonicUs)
        << ")\n"
        << "  source: " << SourceText(report) << "\n"
        << "  reason: " << Escape(report.reason, false) << "\n"
        << "  clock mode: " << clockMode << "\n";
    for (const FaultReport& m : merged) {
        out << "  also reported: " << WallTime(m.wallMs) << ", " << SourceText(m) << ": "
            << Escape(m.reason, false) << "\n";
    }
    if (mergedNotKept > 0) out << "  also reported: " << mergedNotKept << " more\n";
    if (restartBegan) {
        out << "  chip state believed: " << chipState << "\n"
            << "  restarts failed in a row before it: " << failedRestartsBefore << "\n"
            << "  services: " << services.size() << "\n";
        for (const Service& s : services) {
            out << "    service " << s.id << " client pid " << s.clientPid << " requests "
                << s.requestedState << "\n";
        }
        out << "  thermal readings:";
        if (zones.empty()) out << " none";
        out << "\n";
        for (const ZoneReading& z : zones) {
            out << "    " << Escape(z.zone, false) << ": " << z.milliCelsius << "\n";
        }
    } else {
        out << "  restart: not begun\n";
    }
    out << "  restart: " << OutcomeName(outcome);
    if (outcome != Outcome::kPending) out << " in " << restartMs << " ms";
    out << "\n";
    out << "  chip log before it (" << chipLog.size() << " lines):\n";
    for (const std::string& line : chipLog) out << "    " << Escape(line, false) << "\n";
    return out.str();
}

std::string FaultRecord::encode() const {
    std::ostringstream out;
    auto reportLine = [&](const char* key, const FaultReport& r) {
        out << key << " " << r.wallMs << " " << r.monotonicUs << " " << FaultSourceName(r.source)
            << " " << (r.detail.empty() ? "-" : Escape(r.detail, true)) << " "
            << Escape(r.reason, true) << "\n";
    };
    out << kVersionLine << "\n"
        << "id " << id << "\n";
    reportLine("report", report);
    for (const FaultReport& m : merged) reportLine("merged", m);
    out << "merged_not_kept " << mergedNotKept << "\n"
        << "clock_mode " << clockMode << "\n";
    for (const std::string& line : chipLog) out << "chip_log " << Escape(line, false) << "\n";
    out << "restart_began " << (restartBegan ? 1 : 0) << "\n";
    if (restartBegan) {
        out << "chip_state " << Escape(chipState, true) << "\n";
        for (const Service& s : services) {
            out << "service " << s.id << " " << s.clientPid << " " << Escape(s.requestedState, true)
                << "\n";
        }
        for (const ZoneReading& z : zones) {
            out << "zone " << Escape(z.zone, true) << " " << z.milliCelsius << "\n";
        }
        out << "failed_restarts_before " << failedRestartsBefore << "\n";
    }
    out << "outcome " << OutcomeName(outcome) << "\n"
        << "restart_ms " << restartMs << "\n";
    const std::string body = out.str();
    return body + StringPrintf("end %016" PRIx64 "\n", Checksum(body.data(), body.size()));
}

bool FaultRecord::decode(const std::string& text, FaultRecord* out, std::string* why) {
    auto fail = [&](const std::string& reason) {
        if (why != nullptr) *why = reason;
        return false;
    };
    if (text.size() > kMaxFileSize) return fail("too large");
    if (!android::base::StartsWith(text, std::string(kVersionLine) + "\n")) {
        return fail("not a fault record of this version");
    }
    // The closing line: "end" and the checksum of everything before it.
    const size_t endLine = text.rfind("\nend ");
    if (endLine == std::string::npos || text.back() != '\n') return fail("cut short");
    const std::string sum = text.substr(endLine + 5, text.size() - endLine - 6);
    if (sum != StringPrintf("%016" PRIx64, Checksum(text.data(), endLine + 1))) {
        return fail("checksum does not match");
    }

    FaultRecord record;
    bool haveId = false, haveReport = false, haveOutcome = false;
    auto parseReport = [&](const std::string& value, FaultReport* r) {
        const std::vector<std::string> f = Fields(value);
        if (f.size() != 5) return false;
        if (!ParseNumber(f[0], &r->wallMs) || !ParseNumber(f[1], &r->monotonicUs)) return false;
        if (!SourceByName(f[2], &r->source)) return false;
        r->detail.clear();
        if (f[3] != "-" && !Unescape(f[3], &r->detail)) return false;
        return Unescape(f[4], &r->reason);
    };
    const std::vector<std::string> lines = android::base::Split(text.substr(0, endLine), "\n");
    for (size_t i = 1; i < lines.size(); ++i) {
        const std::string& line = lines[i];
        const size_t blank = line.find(' ');
        if (blank == std::string::npos) return fail("line " + std::to_string(i + 1) + " malformed");
        const std::string key = line.substr(0, blank);
        const std::string value = line.substr(blank + 1);
        bool ok = true;
        if (key == "id") {
            ok = haveId = ParseNumber(value, &record.id);
        } else if (key == "report") {
            ok = haveReport = parseReport(value, &record.report);
        } else if (key == "merged") {
            FaultReport m;
            ok = record.merged.size() < kMaxMergedReports && parseReport(value, &m);
            record.merged.push_back(std::move(m));
        } else if (key == "merged_not_kept") {
            ok = ParseNumber(value, &record.mergedNotKept);
        } else if (key == "chip_log") {
            std::string logLine;
            ok = record.chipLog.size() < kMaxChipLogLines && Unescape(value, &logLine);
            record.chipLog.push_back(std::move(logLine));
        } else if (key == "restart_began") {
            ok = value == "0" || value == "1";
            record.restartBegan = value == "1";
        } else if (key == "chip_state") {
            ok = Unescape(value, &record.chipState);
        } else if (key == "service") {
            const std::vector<std::string> f = Fields(value);
            Service s;
            ok = record.services.size() < kMaxServices && f.size() == 3 &&
                 ParseNumber(f[0], &s.id) && ParseNumber(f[1], &s.clientPid) &&
                 Unescape(f[2], &s.requestedState);
            record.services.push_back(std::move(s));
        } else if (key == "clock_mode") {
            ok = ParseNumber(value, &record.clockMode);
        } else if (key == "zone") {
            const std::vector<std::string> f = Fields(value);
            ZoneReading z;
            ok = record.zones.size() < kMaxZones && f.size() == 2 && Unescape(f[0], &z.zone) &&
                 ParseNumber(f[1], &z.milliCelsius);
            record.zones.push_back(std::move(z));
        } else if (key == "failed_restarts_before") {
            ok = ParseNumber(value, &record.failedRestartsBefore);
        } else if (key == "outcome") {
            ok = haveOutcome = OutcomeByName(value, &record.outcome);
        } else if (key == "restart_ms") {
            ok = ParseNumber(value, &record.restartMs);
        } else {
            return fail("unknown field '" + Escape(key, false) + "'");
        }
        if (!ok) return fail("line " + std::to_string(i + 1) + " (" + key + ") malformed");
    }
    if (!haveId || !haveReport || !haveOutcome) return fail("a field is missing");
    *out = std::move(record);
    return true;
}

}  // namespace NimboManager
}  // namespace android
