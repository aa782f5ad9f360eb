/*
 * One logger for the whole process: every record of android-base's LOG and of liblog's
 * __android_log_* calls goes to standard error as the phone's log viewer shows it in its
 * "threadtime" layout,
 *
 *     01-04 05:57:49.123  1575  1587 I NimboManagerServer: startService: service 5
 *
 * date, time with milliseconds, pid, tid, severity letter, tag and message, one line per line of
 * the message; a record's lines are written with one write(2), so lines of different threads
 * never mix.
 *
 * The environment chooses what is shown and how:
 *   ANDROID_LOG_TAGS  filters by tag and severity as on the phone: "TAG:S ..." where S is one of
 *                     v d i w e f s (s: silent), "*:S" for every other tag; unset, info and above.
 *   LOG_CLOCK         "monotonic": the time field is the monotonic clock in seconds with
 *                     microseconds, the clock and form of the trace's time stamps, so a log line
 * and the trace events around it can be placed on one axis.
 *
 * While tracing is enabled (platform/Trace.h, camera or hardware-interface categories), each line
 * shown is also recorded as a trace instant on the calling thread, named "log S TAG: message".
 */
#pragma once

#include <android-base/logging.h>
#include <stdint.h>
#include <time.h>

#include <map>
#include <string>

namespace platform {

// Installs the process's logger; |argv0| names the tag of records that carry none. Every
// program's main calls it first. Reads ANDROID_LOG_TAGS and LOG_CLOCK.
void SetUpProcessLogging(const char* argv0);

// What ANDROID_LOG_TAGS lets through. Priorities are liblog's (ANDROID_LOG_VERBOSE ...
// ANDROID_LOG_FATAL; ANDROID_LOG_SILENT shows nothing).
class LogTagFilter {
  public:
    // Info and above for every tag.
    LogTagFilter();

    // Parses a setting such as "NimboManagerServer:d *:w". Returns false, leaving the
    // filter as it was and |error| saying which word is wrong, for a malformed one.
    bool parse(const std::string& tags, std::string* error);

    bool loggable(int priority, const char* tag) const;
    // The lowest priority any tag may log: what the libraries must let through to the logger.
    int lowestPriority() const;

  private:
    int mDefaultPriority;
    std::map<std::string, int, std::less<>> mTagPriorities;
};

enum class LogClock { kRealtime, kMonotonic };

// The liblog priority of an android-base severity (FATAL_WITHOUT_ABORT is fatal).
int LogPriorityOf(android::base::LogSeverity severity);

// The severity letter of a liblog priority: V D I W E F.
char LogPriorityLetter(int priority);

// Formats one record as the lines the logger writes, each ending in a newline. |when| is read on
// |clock|; realtime is shown in local time.
std::string FormatLogLines(LogClock clock, const timespec& when, int pid, int tid, int priority,
                           const char* tag, const char* message);

}  // namespace platform
