#define LOG_TAG "LogClient"

#include "LogClient.h"

#include <android-base/logging.h>
#include <android/log.h>
#include <cutils/properties.h>
#include <errno.h>
#include <pthread.h>
#include <stdio.h>
#include <string.h>

#include <algorithm>
#include <string>

#include "NimboChannels.h"

namespace NimboLog {

namespace {

constexpr int kAttempts = 3;
constexpr uint32_t kDefaultLevel = ANDROID_LOG_DEBUG;  // 3
constexpr uint32_t kNanosecondMask = (1u << 30) - 1;

constexpr const char* kDestinationProperty = "vendor.nimbo.logdestination";
constexpr const char* kLevelProperty = "vendor.nimbo.loglevel";
constexpr const char* kPersistLevelProperty = "persist.vendor.nimbo.loglevel";

struct LevelName {
    const char* name;
    uint32_t value;
};
// Property values, exact and case-sensitive, and the Android log priorities they stand for.
constexpr LevelName kLevels[] = {
        {"UNKNOWN", 0}, {"DEFAULT", 1}, {"VERBOSE", 2}, {"DEBUG", 3},  {"INFO", 4},
        {"WARN", 5},    {"ERROR", 6},   {"FATAL", 7},   {"SILENT", 8},
};

uint32_t ReadLe32(const uint8_t* p) {
    return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 |
           static_cast<uint32_t>(p[2]) << 16 | static_cast<uint32_t>(p[3]) << 24;
}

uint16_t ReadLe16(const uint8_t* p) {
    return static_cast<uint16_t>(p[0] | p[1] << 8);
}

}  // namespace

RecordFault parseRecord(const uint8_t* record, size_t size, LogEntry* entry) {
    if (record == nullptr || size != kRecordSize) return RecordFault::kWrongSize;
    const char* payload = reinterpret_cast<const char*>(record + kPayloadOffset);
    const char* recordEnd = payload + kPayloadCapacity;
    // The tag's zero is searched over at most length - 1 bytes, and never past the record.
    const size_t length = std::min<size_t>(ReadLe16(record + 24), kPayloadCapacity);
    if (length < 2) return RecordFault::kNoTag;
    const char* tag = payload + 1;
    const char* tagEnd = static_cast<const char*>(memchr(tag, '\0', length - 1));
    if (tagEnd == nullptr) return RecordFault::kNoTag;
    // The text up to its zero, and never past the end of the record.
    const char* text = tagEnd + 1;
    const char* textEnd = static_cast<const char*>(memchr(text, '\0', recordEnd - text));
    if (textEnd == nullptr) textEnd = recordEnd;

    entry->bufferId = ReadLe32(record);
    entry->seconds = ReadLe32(record + 4);
    entry->nanoseconds = ReadLe32(record + 8) & kNanosecondMask;
    entry->pid = static_cast<int32_t>(ReadLe32(record + 16));
    entry->tid = static_cast<int32_t>(ReadLe32(record + 20));
    entry->priority = static_cast<uint8_t>(payload[0]);
    entry->tag = tag;
    entry->text = text;
    entry->textLength = static_cast<size_t>(textEnd - text);
    entry->textOffset = static_cast<size_t>(text - payload);
    return RecordFault::kNone;
}

size_t formatLine(const LogEntry& entry, char* line, size_t capacity) {
    // Priority, tag and line share one Android log entry of |capacity| payload bytes.
    size_t limit = entry.textOffset < capacity ? capacity - entry.textOffset : 1;
    int n = snprintf(line, limit, "NIMBO (%02u:%02u.%03u P%d T%d): %.*s", (entry.seconds / 60) % 60,
                     entry.seconds % 60, entry.nanoseconds / 1000000, entry.pid, entry.tid,
                     static_cast<int>(entry.textLength), entry.text);
    if (n < 0) {
        line[0] = '\0';
        return 0;
    }
    return std::min(static_cast<size_t>(n), limit - 1);
}

RecordFault forwardRecord(const uint8_t* record, size_t size, RecentLines* recent) {
    LogEntry entry;
    const RecordFault fault = parseRecord(record, size, &entry);
    if (fault != RecordFault::kNone) return fault;
    char line[kLineCapacity];
    const size_t length = formatLine(entry, line, sizeof(line));
    __android_log_buf_write(static_cast<int>(entry.bufferId), entry.priority, entry.tag, line);
    if (recent != nullptr) {
        // The priority as the log viewer prints it: V D I W E F for 2 to 7.
        static constexpr char kLetters[] = "??VDIWEF";
        const char letter = entry.priority < sizeof(kLetters) - 1 ? kLetters[entry.priority] : '?';
        recent->add(letter, entry.tag, line, length);
    }
    return RecordFault::kNone;
}

LogClient::LogClient() {
    mComm = nimbo::Comm::Create(0);
    CHECK(mComm != nullptr);
    mHandler = std::make_unique<nimbo::FunctionHandler>([this](const nimbo::Message& message) {
        const RecordFault fault =
                message.getError() != 0
                        ? RecordFault::kDamaged
                        : forwardRecord(static_cast<const uint8_t*>(message.getPayload()),
                                        message.getPayloadSize(), &mRecent);
        if (fault != RecordFault::kNone) reportMalformed(fault, message.getPayloadSize());
    });
    mComm->registerHandler(NimboChannels::Log::kRecordHandler, mHandler.get());
    mThread = std::thread(&LogClient::run, this);
}

LogClient::~LogClient() {
    {
        std::lock_guard<std::mutex> lock(mLock);
        mQuit = true;
        ++mAttempt;
        mCond.notify_all();
    }
    mThread.join();
    // Closed even when the server already went away: close() also waits for a record still being
    // forwarded, which uses the handler.
    mComm->close();
    mComm->registerHandler(NimboChannels::Log::kRecordHandler, nullptr);
    mHandler.reset();
    mComm.reset();
}

LogConfig LogClient::readConfig() {
    LogConfig config{0, kDefaultLevel};
    int32_t destination = property_get_int32(kDestinationProperty, 0);
    config.destination = destination >= 0 && destination <= 2 ? destination : 0;

    char value[PROPERTY_VALUE_MAX];
    property_get(kLevelProperty, value, "");
    if (value[0] == '\0') property_get(kPersistLevelProperty, value, "");
    if (value[0] != '\0') {
        for (const LevelName& level : kLevels) {
            if (strcmp(value, level.name) == 0) {
                LOG(INFO) << "Set nimbo loglevel to " << value;
                config.level = level.value;
                break;
            }
        }
    }
    return config;
}

uint64_t LogClient::malformedRecords() const {
    return mMalformed.load();
}

void LogClient::reportMalformed(RecordFault fault, size_t size) {
    const uint64_t count = ++mMalformed;
    const auto now = std::chrono::steady_clock::now();
    {
        std::lock_guard<std::mutex> lock(mReportLock);
        if (mLastReport && now - *mLastReport < kReportInterval) return;
        mLastReport = now;
    }
    const char* reason = "a tag without its zero within the payload length";
    std::string sizeText;
    if (fault == RecordFault::kDamaged) {
        reason = "damaged in the channel";
    } else if (fault == RecordFault::kWrongSize) {
        sizeText = std::to_string(size) + " bytes, not " + std::to_string(kRecordSize);
        reason = sizeText.c_str();
    }
    LOG(WARNING) << "malformed record dropped (" << reason << "); " << count
                 << " dropped in all, reported at most every " << kReportInterval.count() << " s";
}

int LogClient::start() {
    std::lock_guard<std::mutex> lock(mLock);
    if (mState == State::kConnecting || mState == State::kStarted) return 0;
    if (mChannelBusy) return -EBUSY;
    mState = State::kConnecting;
    ++mAttempt;
    mCond.notify_all();
    return 0;
}

void LogClient::stop() {
    std::lock_guard<std::mutex> lock(mLock);
    // Closed even when the server already went away, so no record is forwarded after stop(). An
    // open under way is not waited for: the client's thread closes what it opens too late.
    mComm->close();
    ++mAttempt;
    mState = State::kStopped;
    mChannelBusy = false;
    mCond.notify_all();
}

int LogClient::awaitStart(std::chrono::milliseconds timeout) {
    std::unique_lock<std::mutex> lock(mLock);
    android::base::ScopedLockAssertion locked(mLock);
    if (!mCond.wait_for(lock, timeout,
                        [&]() REQUIRES(mLock) { return mState != State::kConnecting; })) {
        return -ETIMEDOUT;
    }
    switch (mState) {
        case State::kStarted:
            return 0;
        case State::kFailed:
            return mResult;
        default:
            return -ENOTCONN;
    }
}

void LogClient::run() {
    pthread_setname_np(pthread_self(), "chip log");
    std::unique_lock<std::mutex> lock(mLock);
    android::base::ScopedLockAssertion locked(mLock);
    // The attempts before any start(): none. Not read from mAttempt, which a start() may already
    // have raised before this thread got to run.
    uint64_t done = 0;
    for (;;) {
        mCond.wait(lock, [&]() REQUIRES(mLock) {
            return mQuit || (mState == State::kConnecting && mAttempt != done);
        });
        if (mQuit) return;
        done = mAttempt;
        connect(lock, done);
    }
}

void LogClient::connect(std::unique_lock<std::mutex>& lock, uint64_t attempt) {
    auto abandoned = [&]() REQUIRES(mLock) { return mQuit || mAttempt != attempt; };
    auto fail = [&](int r) REQUIRES(mLock) {
        mState = State::kFailed;
        mResult = r;
        mCond.notify_all();
    };
    int r = 0;
    for (int tries = 0; tries < kAttempts && !abandoned(); ++tries) {
        lock.unlock();
        r = mComm->open(NimboChannels::Log::kChannel, kOpenTimeoutMs);
        lock.lock();
        if (r == 0) break;
    }
    if (abandoned()) {
        // stop() came meanwhile; whatever opened since is not wanted.
        if (r == 0) mComm->close();
        return;
    }
    if (r != 0) {
        LOG(ERROR) << "start: Open nimbocomm client error (" << strerror(-r) << "), "
                   << "did you have two LogClient running at the same time? "
                   << "e.g. nimsh and camera app";
        fail(r);
        return;
    }
    for (int tries = 0; tries < kAttempts; ++tries) {
        r = mComm->startReceiving();
        if (r == 0) break;
    }
    if (r != 0) {
        LOG(ERROR) << "start: Failed to start nimbocomm receiving thread:" << strerror(-r);
        mChannelBusy = true;  // left open: start() answers -EBUSY until stop()
        fail(r);
        return;
    }
    const LogConfig config = readConfig();
    lock.unlock();
    // The first message on a fresh connection finds room; the bound only guards a stuck peer.
    r = mComm->send(NimboChannels::Log::kConfigHandler, &config, sizeof(config), nullptr,
                    kOpenTimeoutMs);
    lock.lock();
    if (abandoned()) return;  // stop() closed the channel, and with it the send
    if (r != 0) LOG(ERROR) << "Could not config log server, error " << r;
    mState = State::kStarted;
    mCond.notify_all();
}

}  // namespace NimboLog
