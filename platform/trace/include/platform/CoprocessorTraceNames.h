/*
 * The names the coprocessor group gives its trace events, written once for the processes that
 * emit them (the manager daemon, its modules, the logging set-up) and for the tools that read a
 * trace back (the timeline converter).
 */
#pragma once

#include <string_view>

namespace platform {
namespace trace_names {

// Counters whose values name a state.
inline constexpr std::string_view kChipState = "chip state";  // a NimboStateControl
inline constexpr std::string_view kClockMode = "clock mode";  // a clock mode, 5: unknown
inline constexpr std::string_view kThermalCondition = "thermal condition";  // 4: unknown
// A counter per thermal zone: this prefix and the zone's name; its value in millidegrees.
inline constexpr std::string_view kThermalZonePrefix = "thermal zone ";

// An async slice per service on the chip: this prefix and the service id (also the cookie).
inline constexpr std::string_view kServicePrefix = "service ";

// Instants.
inline constexpr std::string_view kFatalPrefix = "fatal: ";       // and the reason
inline constexpr std::string_view kFaultRecordPrefix = "fault ";  // a fault record's summary
inline constexpr std::string_view kWatchdogTimeout = "watchdog timeout";
// "<state> vote: service <id>, pid <pid>", the state one of suspend, standby, resume.
inline constexpr std::string_view kVoteInfix = " vote: ";
// A log line as an instant: this prefix, the priority letter, " ", the tag, ": " and the text.
inline constexpr std::string_view kLogPrefix = "log ";

// Each name is a literal, so its data() ends with a zero and may be passed where a C string is
// asked for (the trace calls take one).
constexpr bool EndsWithZero(std::string_view name) {
    return name.data()[name.size()] == '\0';
}
static_assert(EndsWithZero(kChipState) && EndsWithZero(kClockMode) &&
              EndsWithZero(kThermalCondition) && EndsWithZero(kWatchdogTimeout));

}  // namespace trace_names
}  // namespace platform
