#define LOG_TAG "nimbo_sim"

#include "nimbo_sim/LogServer.h"

#include <android-base/logging.h>
#include <android-base/parseint.h>
#include <android-base/strings.h>
#include <errno.h>
#include <stdio.h>
#include <string.h>

#include <sstream>

#include "ControlParsing.h"

namespace nimbo_sim {

using android::base::ParseInt;

namespace {

// Record layout: buffer id, seconds, nanoseconds, a field the phone does not read, pid, tid (4
// bytes each, little-endian), payload length (2 bytes), then the payload area: priority byte, tag
// and its zero, text and its zero.
constexpr size_t kPayloadOffset = 26;
constexpr size_t kPayloadCapacity = LogServer::kRecordSize - kPayloadOffset;

void PutLe32(uint8_t* p, uint32_t value) {
    for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(value >> (8 * i));
}

void PutLe16(uint8_t* p, uint16_t value) {
    p[0] = static_cast<uint8_t>(value);
    p[1] = static_cast<uint8_t>(value >> 8);
}

class LogPeer : public ChannelPeer {
  public:
    explicit LogPeer(LogServer& server) : mServer(server) {}
    void onOpen(ChannelLink& link) override { mServer.attach(&link); }
    void onMessage(ChannelMessage& message, ChannelLink& /*link*/) override {
        mServer.handle(message);
    }
    void onClose(ChannelLink& link) override { mServer.detach(&link); }

  private:
    LogServer& mServer;
};

}  // namespace

const char* const LogServer::kControlHelp =
        "log                                      the log channel: configuration and counters\n"
        "log-emit BUFFER PRIORITY TAG TEXT...     one log record (buffer id 0 main, 1 radio...;\n"
        "                                         priority 2 verbose ... 6 error)\n"
        "log-burst COUNT [PRIORITY]               COUNT records at once (priority default 4)\n"
        "log-malformed short|length|tag|text      a record that breaks the format: too short, a\n"
        "                                         payload length past the record, or a tag or\n"
        "                                         text without its zero within the length\n";

LogServer::LogServer()
    : mBoot(std::chrono::steady_clock::now()),
      mConfigs(0),
      mBadConfigs(0),
      mSent(0),
      mKept(0),
      mFiltered(0) {}

std::unique_ptr<ChannelPeer> LogServer::makePeer() {
    return std::make_unique<LogPeer>(*this);
}

void LogServer::attach(ChannelLink* link) {
    {
        std::lock_guard<std::mutex> guard(mLock);
        mConfig.reset();  // a new client configures afresh
    }
    mLink.attach(link);
}

void LogServer::detach(ChannelLink* link) {
    mLink.detach(link);
}

void LogServer::handle(ChannelMessage& message) {
    std::lock_guard<std::mutex> guard(mLock);
    if (message.handlerId != kConfigHandler || message.payload.size() != 8) {
        LOG(WARNING) << "log: bad message for handler " << message.handlerId << " ("
                     << message.payload.size() << " bytes)";
        ++mBadConfigs;
        return;
    }
    Config config;
    memcpy(&config.destination, message.payload.data(), 4);
    memcpy(&config.level, message.payload.data() + 4, 4);
    mConfig = config;
    ++mConfigs;
}

bool LogServer::encode(const LogRecordSpec& spec, Record* out) {
    const size_t length = 1 + spec.tag.size() + 1 + spec.text.size() + 1;
    if (length > kPayloadCapacity) return false;
    const auto uptime = std::chrono::steady_clock::now() - mBoot;
    const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(uptime);
    const auto nanoseconds = std::chrono::duration_cast<std::chrono::nanoseconds>(uptime - seconds);
    uint8_t* p = out->data();
    memset(p, 0, kPayloadOffset);
    PutLe32(p, spec.bufferId);
    PutLe32(p + 4, spec.seconds.value_or(static_cast<uint32_t>(seconds.count())));
    PutLe32(p + 8, spec.nanoseconds.value_or(static_cast<uint32_t>(nanoseconds.count())));
    PutLe32(p + 16, static_cast<uint32_t>(spec.pid));
    PutLe32(p + 20, static_cast<uint32_t>(spec.tid));
    PutLe16(p + 24, static_cast<uint16_t>(length));
    uint8_t* payload = p + kPayloadOffset;
    payload[0] = spec.priority;
    memcpy(payload + 1, spec.tag.c_str(), spec.tag.size() + 1);
    memcpy(payload + 2 + spec.tag.size(), spec.text.c_str(), spec.text.size() + 1);
    memset(payload + length, 0, kPayloadCapacity - length);
    return true;
}

int LogServer::deliver(uint8_t priority, const Record& record) {
    Config config;
    {
        std::lock_guard<std::mutex> guard(mLock);
        config = mConfig.value_or(Config{});
        if (priority < config.level) {
            ++mFiltered;
            return 0;
        }
        if (config.destination == 1 || config.destination == 2) ++mKept;
        if (config.destination == 1) return 0;
    }
    int result = sendToPhone(record.data(), record.size());
    if (result != 0) return result;
    std::lock_guard<std::mutex> guard(mLock);
    ++mSent;
    return 1;
}

int LogServer::sendToPhone(const void* data, size_t size) {
    return mLink.send(kRecordHandler, data, size);
}

int LogServer::emit(const LogRecordSpec& spec) {
    Record record;
    if (!encode(spec, &record)) return -EINVAL;
    return deliver(spec.priority, record);
}

int LogServer::emitBurst(int count, uint8_t priority) {
    LogRecordSpec spec;
    spec.priority = priority;
    spec.tag = "nimbo_burst";
    Record record;
    int sent = 0;
    char text[64];
    for (int i = 1; i <= count; ++i) {
        snprintf(text, sizeof(text), "burst record %d of %d", i, count);
        spec.text = text;  // fits the string's buffer after the first record: no allocation
        encode(spec, &record);
        int result = deliver(priority, record);
        if (result < 0) return result;
        sent += result;
    }
    return sent;
}

int LogServer::emitMalformed(MalformedRecord kind) {
    LogRecordSpec spec;
    spec.tag = "nimbo_bad";
    spec.text = "malformed record";
    Record record;
    encode(spec, &record);
    size_t size = record.size();
    uint8_t* payload = record.data() + kPayloadOffset;
    const size_t length = 1 + spec.tag.size() + 1 + spec.text.size() + 1;
    switch (kind) {
        case MalformedRecord::kShort:
            size = 100;
            break;
        case MalformedRecord::kLengthPastRecord:
            PutLe16(record.data() + 24, static_cast<uint16_t>(kPayloadCapacity + 1));
            break;
        case MalformedRecord::kTagUnterminated:
            // The length ends inside the tag.
            PutLe16(record.data() + 24, static_cast<uint16_t>(1 + spec.tag.size()));
            break;
        case MalformedRecord::kTextUnterminated:
            payload[length - 1] = 'X';
            break;
    }
    return sendToPhone(record.data(), size);
}

std::optional<LogServer::Config> LogServer::config() {
    std::lock_guard<std::mutex> guard(mLock);
    return mConfig;
}

int LogServer::configs() {
    std::lock_guard<std::mutex> guard(mLock);
    return mConfigs;
}

int LogServer::badConfigs() {
    std::lock_guard<std::mutex> guard(mLock);
    return mBadConfigs;
}

uint64_t LogServer::sent() {
    std::lock_guard<std::mutex> guard(mLock);
    return mSent;
}

uint64_t LogServer::kept() {
    std::lock_guard<std::mutex> guard(mLock);
    return mKept;
}

uint64_t LogServer::filtered() {
    std::lock_guard<std::mutex> guard(mLock);
    return mFiltered;
}

bool LogServer::connected() {
    return mLink.connected();
}

std::string LogServer::describe() {
    const bool open = connected();
    std::lock_guard<std::mutex> guard(mLock);
    std::ostringstream out;
    out << "log-channel: " << (open ? "open" : "closed") << "\n";
    if (mConfig) {
        out << "log-destination: " << mConfig->destination << "\n"
            << "log-level: " << mConfig->level << "\n";
    } else {
        out << "log-config: none\n";
    }
    out << "log-configs: " << mConfigs << "\n"
        << "log-bad-configs: " << mBadConfigs << "\n"
        << "log-records-sent: " << mSent << "\n"
        << "log-records-kept: " << mKept << "\n"
        << "log-records-filtered: " << mFiltered << "\n";
    return out.str();
}

ControlResult LogServer::control(const std::vector<std::string>& words, std::string* reply) {
    auto outcome = [&](const std::string& verb, int result) {
        if (result < 0) return RefuseCommand(reply, verb + ": " + strerror(-result));
        return CommandDone(reply,
                           verb + (result > 0 ? ": sent" : ": not sent (level or destination)"));
    };
    const std::string& verb = words[0];
    const size_t argc = words.size();
    if (verb == "log" && argc == 1) return CommandReply(reply, describe());
    if (verb == "log-emit" && argc >= 5) {
        LogRecordSpec spec;
        int priority;
        if (!android::base::ParseUint(words[1], &spec.bufferId))
            return RefuseCommand(reply, "log-emit: bad buffer " + words[1]);
        if (!ParseInt(words[2], &priority, 0, 255)) {
            return RefuseCommand(reply, "log-emit: bad priority " + words[2]);
        }
        spec.priority = static_cast<uint8_t>(priority);
        spec.tag = words[3];
        spec.text =
                android::base::Join(std::vector<std::string>(words.begin() + 4, words.end()), ' ');
        int result = emit(spec);
        if (result == -EINVAL)
            return RefuseCommand(reply, "log-emit: tag and text too long for one record");
        return outcome("log-emit", result);
    }
    if (verb == "log-burst" && (argc == 2 || argc == 3)) {
        int count;
        int priority = 4;
        if (!ParseInt(words[1], &count, 1))
            return RefuseCommand(reply, "log-burst: bad count " + words[1]);
        if (argc == 3 && !ParseInt(words[2], &priority, 0, 255)) {
            return RefuseCommand(reply, "log-burst: bad priority " + words[2]);
        }
        int result = emitBurst(count, static_cast<uint8_t>(priority));
        if (result < 0) return RefuseCommand(reply, std::string("log-burst: ") + strerror(-result));
        return CommandDone(reply,
                           "log-burst: " + std::to_string(result) + " of " + words[1] + " sent");
    }
    if (verb == "log-malformed" && argc == 2) {
        MalformedRecord kind;
        if (words[1] == "short") {
            kind = MalformedRecord::kShort;
        } else if (words[1] == "length") {
            kind = MalformedRecord::kLengthPastRecord;
        } else if (words[1] == "tag") {
            kind = MalformedRecord::kTagUnterminated;
        } else if (words[1] == "text") {
            kind = MalformedRecord::kTextUnterminated;
        } else {
            return RefuseCommand(reply, "log-malformed: expected short, length, tag or text");
        }
        int result = emitMalformed(kind);
        if (result < 0)
            return RefuseCommand(reply, std::string("log-malformed: ") + strerror(-result));
        return CommandDone(reply, "log-malformed " + words[1] + ": sent");
    }
    return ControlResult::kNotMine;
}

}  // namespace nimbo_sim
