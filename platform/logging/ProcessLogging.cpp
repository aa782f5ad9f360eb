// The process's one logger: android-base and liblog records in the phone's "threadtime" layout on
// standard error, filtered by ANDROID_LOG_TAGS, and mirrored into the trace while it is on.
#include "platform/ProcessLogging.h"

#include <android-base/logging.h>
#include <android-base/strings.h>
#include <android/log.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include <string_view>
#include <vector>

#include "platform/CoprocessorTraceNames.h"
#include "platform/Trace.h"

namespace platform {
namespace {

struct ProcessLogger {
    LogTagFilter filter;
    LogClock clock = LogClock::kRealtime;
    std::string defaultTag;
};

// Set once by SetUpProcessLogging, before the loggers that read it are installed; never freed,
// since threads may log while the process exits.
const ProcessLogger* gLogger = nullptr;

// A record logged while this thread is recording a trace instant (the trace library's own
// complaints) is written but not traced again.
thread_local bool tTracingLine = false;

int PriorityFromLetter(char letter) {
    switch (letter) {
        case 'v':
            return ANDROID_LOG_VERBOSE;
        case 'd':
            return ANDROID_LOG_DEBUG;
        case 'i':
            return ANDROID_LOG_INFO;
        case 'w':
            return ANDROID_LOG_WARN;
        case 'e':
            return ANDROID_LOG_ERROR;
        case 'f':
            return ANDROID_LOG_FATAL;
        case 's':
            return ANDROID_LOG_SILENT;
        default:
            return -1;
    }
}

android::base::LogSeverity SeverityOfPriority(int priority) {
    if (priority <= ANDROID_LOG_VERBOSE) return android::base::VERBOSE;
    if (priority == ANDROID_LOG_DEBUG) return android::base::DEBUG;
    if (priority == ANDROID_LOG_INFO) return android::base::INFO;
    if (priority == ANDROID_LOG_WARN) return android::base::WARNING;
    if (priority == ANDROID_LOG_ERROR) return android::base::ERROR;
    return android::base::FATAL;
}

void WriteFully(const std::string& text) {
    const char* data = text.data();
    size_t size = text.size();
    while (size > 0) {
        const ssize_t n = TEMP_FAILURE_RETRY(write(STDERR_FILENO, data, size));
        if (n <= 0) return;  // a closed or full standard error loses the line, not the program
        data += n;
        size -= static_cast<size_t>(n);
    }
}

void TraceLines(int priority, const char* tag, const char* message) {
    if (tTracingLine || !TraceEnabled(kTraceTagCameraHal)) return;
    tTracingLine = true;
    std::string prefix =
            std::string(trace_names::kLogPrefix) + LogPriorityLetter(priority) + " " + tag + ": ";
    std::vector<std::string> lines = android::base::Split(message, "\n");
    if (lines.size() > 1 && lines.back().empty()) lines.pop_back();  // a message ending its line
    for (const std::string& line : lines) {
        // The trace cuts a long name to what its line holds.
        TraceInstant(kTraceTagCameraHal, (prefix + line).c_str());
    }
    tTracingLine = false;
}

void Write(int priority, const char* tag, const char* message) {
    const ProcessLogger& logger = *gLogger;
    if (tag == nullptr || *tag == '\0') tag = logger.defaultTag.c_str();  // as liblog does
    if (message == nullptr) message = "";
    if (!logger.filter.loggable(priority, tag)) return;
    timespec now{};
    clock_gettime(logger.clock == LogClock::kMonotonic ? CLOCK_MONOTONIC : CLOCK_REALTIME, &now);
    WriteFully(FormatLogLines(logger.clock, now, getpid(), gettid(), priority, tag, message));
    TraceLines(priority, tag, message);
}

void BaseLogger(android::base::LogId, android::base::LogSeverity severity, const char* tag,
                const char*, unsigned int, const char* message) {
    Write(LogPriorityOf(severity), tag, message);
}

void LiblogLogger(const struct __android_logger_data* data, const char* message) {
    Write(data->priority, data->tag, message);
}

}  // namespace

LogTagFilter::LogTagFilter() : mDefaultPriority(ANDROID_LOG_INFO) {}

bool LogTagFilter::parse(const std::string& tags, std::string* error) {
    int defaultPriority = mDefaultPriority;
    std::map<std::string, int, std::less<>> tagPriorities = mTagPriorities;
    for (const std::string& word : android::base::Split(tags, " \t\n")) {
        if (word.empty()) continue;
        const size_t colon = word.rfind(':');
        const int priority = colon == std::string::npos || colon + 2 != word.size()
                                     ? -1
                                     : PriorityFromLetter(static_cast<char>(tolower(word.back())));
        if (colon == 0 || priority < 0) {
            if (error != nullptr) *error = "'" + word + "' is not TAG:PRIORITY (one of vdiwefs)";
            return false;
        }
        const std::string tag = word.substr(0, colon);
        if (tag == "*") {
            defaultPriority = priority;
        } else {
            tagPriorities[tag] = priority;
        }
    }
    mDefaultPriority = defaultPriority;
    mTagPriorities = std::move(tagPriorities);
    return true;
}

bool LogTagFilter::loggable(int priority, const char* tag) const {
    auto found = mTagPriorities.find(std::string_view(tag != nullptr ? tag : ""));
    const int minimum = found != mTagPriorities.end() ? found->second : mDefaultPriority;
    return minimum != ANDROID_LOG_SILENT && priority >= minimum;
}

int LogTagFilter::lowestPriority() const {
    int lowest = mDefaultPriority;
    for (const auto& [tag, priority] : mTagPriorities) lowest = std::min(lowest, priority);
    return lowest;
}

int LogPriorityOf(android::base::LogSeverity severity) {
    switch (severity) {
        case android::base::VERBOSE:
            return ANDROID_LOG_VERBOSE;
        case android::base::DEBUG:
            return ANDROID_LOG_DEBUG;
        case android::base::INFO:
            return ANDROID_LOG_INFO;
        case android::base::WARNING:
            return ANDROID_LOG_WARN;
        case android::base::ERROR:
            return ANDROID_LOG_ERROR;
        default:
            return ANDROID_LOG_FATAL;
    }
}

char LogPriorityLetter(int priority) {
    switch (priority) {
        case ANDROID_LOG_VERBOSE:
            return 'V';
        case ANDROID_LOG_DEBUG:
            return 'D';
        case ANDROID_LOG_INFO:
            return 'I';
        case ANDROID_LOG_WARN:
            return 'W';
        case ANDROID_LOG_ERROR:
            return 'E';
        case ANDROID_LOG_FATAL:
            return 'F';
        default:
            return priority < ANDROID_LOG_VERBOSE ? 'V' : 'F';
    }
}

std::string FormatLogLines(LogClock clock, const timespec& when, int pid, int tid, int priority,
                           const char* tag, const char* message) {
    char stamp[40];
    if (clock == LogClock::kMonotonic) {
        snprintf(stamp, sizeof(stamp), "%6lld.%06ld", static_cast<long long>(when.tv_sec),
                 when.tv_nsec / 1000);
    } else {
        tm local{};
        localtime_r(&when.tv_sec, &local);
        char date[24];
        strftime(date, sizeof(date), "%m-%d %H:%M:%S", &local);
        snprintf(stamp, sizeof(stamp), "%s.%03ld", date, when.tv_nsec / 1000000);
    }
    char prefix[96];
    snprintf(prefix, sizeof(prefix), "%s %5d %5d %c ", stamp, pid, tid,
             LogPriorityLetter(priority));
    std::string tagField = tag;
    if (tagField.size() < 8) tagField.resize(8, ' ');
    tagField += ": ";

    std::string out;
    std::string_view rest(message);
    do {
        const size_t end = rest.find('\n');
        out += prefix;
        out += tagField;
        out += rest.substr(0, end);
        out += '\n';
        rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
    } while (!rest.empty());
    return out;
}

void SetUpProcessLogging(const char* argv0) {
    auto* logger = new ProcessLogger;
    const char* name = argv0 != nullptr ? strrchr(argv0, '/') : nullptr;
    logger->defaultTag = name != nullptr ? name + 1 : (argv0 != nullptr ? argv0 : "");
    std::string error;
    const char* tags = getenv("ANDROID_LOG_TAGS");
    const bool tagsValid = tags == nullptr || logger->filter.parse(tags, &error);
    const char* clock = getenv("LOG_CLOCK");
    if (clock != nullptr && strcmp(clock, "monotonic") == 0) logger->clock = LogClock::kMonotonic;
    gLogger = logger;
    android::base::SetDefaultTag(logger->defaultTag);
    __android_log_set_default_tag(logger->defaultTag.c_str());

    android::base::SetLogger(BaseLogger);
    __android_log_set_logger(LiblogLogger);
    // Both libraries drop a record below their minimum before it reaches the logger, so they let
    // through what the most talkative tag may show; the logger filters the rest by tag.
    const int lowest = logger->filter.lowestPriority();
    android::base::SetMinimumLogSeverity(SeverityOfPriority(lowest));
    __android_log_set_minimum_priority(lowest);
    if (!tagsValid) {
        LOG(WARNING) << "ANDROID_LOG_TAGS ignored: " << error;
    }
    if (clock != nullptr && logger->clock != LogClock::kMonotonic && strcmp(clock, "realtime")) {
        LOG(WARNING) << "LOG_CLOCK ignored: '" << clock << "' is neither monotonic nor realtime";
    }
}

}  // namespace platform
