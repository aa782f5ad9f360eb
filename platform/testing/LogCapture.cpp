#include "testing/LogCapture.h"

#include <android-base/logging.h>
#include <android/log.h>

#include <sstream>

#include "platform/ProcessLogging.h"
#include "testing/WaitFor.h"

namespace testing_support {
namespace {

std::mutex gActiveLock;
ScopedLogCapture* gActive GUARDED_BY(gActiveLock) = nullptr;

void Deliver(LogRecord record) {
    std::lock_guard<std::mutex> guard(gActiveLock);
    if (gActive != nullptr) gActive->add(std::move(record));
}

void BaseLogger(android::base::LogId id, android::base::LogSeverity severity, const char* tag,
                const char* file, unsigned int line, const char* message) {
    android::base::StderrLogger(id, severity, tag, file, line, message);
    int bufferId = LOG_ID_DEFAULT;
    switch (id) {
        case android::base::MAIN:
            bufferId = LOG_ID_MAIN;
            break;
        case android::base::SYSTEM:
            bufferId = LOG_ID_SYSTEM;
            break;
        case android::base::RADIO:
            bufferId = LOG_ID_RADIO;
            break;
        case android::base::CRASH:
            bufferId = LOG_ID_CRASH;
            break;
        default:
            break;
    }
    Deliver({bufferId, platform::LogPriorityOf(severity), tag ? tag : "", file ? file : "", line,
             message ? message : ""});
}

void LiblogLogger(const struct __android_logger_data* data, const char* message) {
    __android_log_stderr_logger(data, message);
    Deliver({data->buffer_id, data->priority, data->tag ? data->tag : "",
             data->file ? data->file : "", data->file ? data->line : 0, message ? message : ""});
}

}  // namespace

ScopedLogCapture::ScopedLogCapture() {
    {
        std::lock_guard<std::mutex> guard(gActiveLock);
        gActive = this;
    }
    android::base::SetLogger(BaseLogger);
    __android_log_set_logger(LiblogLogger);
    // Tests assert debug and verbose lines too.
    mPreviousSeverity = android::base::SetMinimumLogSeverity(android::base::VERBOSE);
    mPreviousPriority = __android_log_set_minimum_priority(ANDROID_LOG_VERBOSE);
}

ScopedLogCapture::~ScopedLogCapture() {
    android::base::SetMinimumLogSeverity(
            static_cast<android::base::LogSeverity>(mPreviousSeverity));
    __android_log_set_minimum_priority(mPreviousPriority);
    android::base::SetLogger(android::base::StderrLogger);
    __android_log_set_logger(__android_log_stderr_logger);
    std::lock_guard<std::mutex> guard(gActiveLock);
    if (gActive == this) gActive = nullptr;
}

void ScopedLogCapture::add(LogRecord record) {
    std::lock_guard<std::mutex> guard(mLock);
    mRecords.push_back(std::move(record));
}

std::vector<LogRecord> ScopedLogCapture::records() const {
    std::lock_guard<std::mutex> guard(mLock);
    return mRecords;
}

void ScopedLogCapture::clear() {
    std::lock_guard<std::mutex> guard(mLock);
    mRecords.clear();
}

bool ScopedLogCapture::contains(int priority, const std::string& tag,
                                const std::string& message) const {
    std::lock_guard<std::mutex> guard(mLock);
    for (const LogRecord& r : mRecords) {
        if (r.priority == priority && r.tag == tag && r.message == message) return true;
    }
    return false;
}

size_t ScopedLogCapture::count(const std::string& message) const {
    std::lock_guard<std::mutex> guard(mLock);
    size_t n = 0;
    for (const LogRecord& r : mRecords) n += r.message == message;
    return n;
}

bool ScopedLogCapture::waitFor(int priority, const std::string& tag, const std::string& message,
                               std::chrono::milliseconds timeout) const {
    return WaitFor([&] { return contains(priority, tag, message); }, timeout);
}

std::string ScopedLogCapture::dump() const {
    std::lock_guard<std::mutex> guard(mLock);
    std::ostringstream out;
    for (const LogRecord& r : mRecords) {
        out << r.priority << " " << r.tag << ": " << r.message << "\n";
    }
    return out.str();
}

}  // namespace testing_support
