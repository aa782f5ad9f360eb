#pragma once

#include <android-base/thread_annotations.h>
#include <stdint.h>

#include <array>
#include <chrono>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "NimboChannels.h"
#include "nimbo_sim/ChannelPeer.h"
#include "nimbo_sim/NewestLink.h"
#include "sim_common/ControlResult.h"

namespace nimbo_sim {

// One record to send; unset times are the chip's uptime.
struct LogRecordSpec {
    uint32_t bufferId = 0;  // Android log buffer id: 0 main, 1 radio, 2 events, 3 system...
    uint8_t priority = 4;   // Android log priority: 2 verbose ... 6 error
    std::string tag = "nimbo";
    std::string text;
    std::optional<uint32_t> seconds;
    std::optional<uint32_t> nanoseconds;
    int32_t pid = 1;
    int32_t tid = 1;
};

// Records that break the record format.
enum class MalformedRecord {
    kShort,             // fewer than 4096 bytes
    kLengthPastRecord,  // a payload length beyond the record's payload area
    kTagUnterminated,   // no zero after the tag within the payload length
    kTextUnterminated,  // no zero after the text within the payload length
};

// The log server of the coprocessor firmware on channel 8. The phone sends it an 8-byte
// configuration (handler 1): destination and lowest level. Records below the level are not sent;
// destination 0 sends records to the phone (handler 0, 4096 bytes each), 1 keeps them in the
// chip's own log only, 2 does both. Until a connection is configured, records go to the phone
// from level 3 (debug) up. Records go to the newest connection, or nowhere when none is open.
class LogServer {
  public:
    static constexpr int kChannelId = NimboChannels::Log::kChannel;
    static constexpr int kRecordHandler = NimboChannels::Log::kRecordHandler;
    static constexpr int kConfigHandler = NimboChannels::Log::kConfigHandler;
    static constexpr size_t kRecordSize = 4096;

    struct Config {
        uint32_t destination = 0;
        uint32_t level = 3;
    };

    LogServer();

    // Sends |record| as the configuration allows. 1 when sent to the phone, 0 when the level
    // filtered it out or the destination keeps it on the chip, or a negative errno (-ENOTCONN: no
    // channel open; -EINVAL: tag and text too long for one record).
    int emit(const LogRecordSpec& record);
    // Emits |count| records "burst record N of COUNT" (tag "nimbo_burst"). The number sent to the
    // phone, or a negative errno when sending failed.
    int emitBurst(int count, uint8_t priority = 4);
    // Sends a record that breaks the record format, whatever the configuration: the phone reads
    // what the 4096-byte record still lets it read and counts the rest. 0 or a negative errno.
    int emitMalformed(MalformedRecord kind);

    // The configuration of the current connection; none until it sent one.
    std::optional<Config> config();
    int configs();     // configurations received, for every connection
    int badConfigs();  // configuration messages that were not 8 bytes
    uint64_t sent();
    uint64_t kept();
    uint64_t filtered();
    bool connected();
    // Text for the control command "log".
    std::string describe();

    // The "log..." control commands, which kControlHelp lists.
    sim_common::ControlResult control(const std::vector<std::string>& words, std::string* reply);
    static const char* const kControlHelp;

    std::unique_ptr<ChannelPeer> makePeer();
    void attach(ChannelLink* link);
    void detach(ChannelLink* link);
    void handle(ChannelMessage& message);

    LogServer(const LogServer&) = delete;
    LogServer& operator=(const LogServer&) = delete;

  private:
    using Record = std::array<uint8_t, kRecordSize>;
    // Fills |out| with |spec|; false when tag and text do not fit.
    bool encode(const LogRecordSpec& spec, Record* out);
    // Applies the configuration and sends. See emit().
    int deliver(uint8_t priority, const Record& record);
    int sendToPhone(const void* data, size_t size);

    const std::chrono::steady_clock::time_point mBoot;
    std::mutex mLock;
    std::optional<Config> mConfig GUARDED_BY(mLock);
    int mConfigs GUARDED_BY(mLock);
    int mBadConfigs GUARDED_BY(mLock);
    uint64_t mSent GUARDED_BY(mLock);
    uint64_t mKept GUARDED_BY(mLock);
    uint64_t mFiltered GUARDED_BY(mLock);

    NewestLink mLink;
};

}  // namespace nimbo_sim
