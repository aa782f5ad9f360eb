// The log client against the simulator's log server on channel 8.

#define LOG_TAG "LogClientTest"

#include "LogClient.h"

#include <android/log.h>
#include <cutils/properties.h>
#include <errno.h>
#include <gtest/gtest.h>
#include <pwd.h>
#include <string.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <vector>

#include "NimboChannels.h"
#include "nimbo_sim/Simulator.h"
#include "testing/LogCapture.h"
#include "testing/TempDeviceRoot.h"
#include "testing/WaitFor.h"

namespace NimboLog {
namespace {

using nimbo_sim::Chip;
using nimbo_sim::LogRecordSpec;
using nimbo_sim::MalformedRecord;
using testing_support::LogRecord;
using testing_support::WaitFor;

class LogClientTest : public ::testing::Test {
  protected:
    void SetUp() override {
        sim.chip().setTransitionTime(std::chrono::milliseconds(0));
        ASSERT_EQ(sim.start(), 0);
        sim.chip().forceState(Chip::ACTIVE);  // the chip's channels exist while it is active
    }
    // Starts the client and waits until the server has its configuration.
    void startConfigured() {
        const int before = sim.log().configs();
        ASSERT_EQ(client.start(), 0);
        ASSERT_TRUE(WaitFor([&] { return sim.log().configs() > before; }));
    }
    // The records forwarded under |tag|, once the last one sent has arrived.
    std::vector<LogRecord> forwarded(const std::string& tag) {
        std::vector<LogRecord> out;
        for (const LogRecord& r : logs.records()) {
            if (r.tag == tag) out.push_back(r);
        }
        return out;
    }
    bool waitForTag(const std::string& tag, size_t n = 1) {
        return WaitFor([&] { return forwarded(tag).size() >= n; });
    }

    testing_support::ScopedLogCapture logs;
    testing_support::TempDeviceRoot root;
    nimbo_sim::Simulator sim;
    LogClient client;
};

TEST_F(LogClientTest, RecordsReachTheirBufferWithTheChipsTimeProcessAndThread) {
    struct Case {
        uint32_t buffer;
        uint8_t priority;
        uint32_t seconds;
        uint32_t nanoseconds;
        int32_t pid;
        int32_t tid;
        const char* text;
        const char* line;
    };
    const Case cases[] = {
            // 3725 s: minutes 62 shown modulo 60, seconds 5; 5 ms.
            {LOG_ID_MAIN, ANDROID_LOG_INFO, 3725, 5000000, 12, 34, "hello",
             "NIMBO (02:05.005 P12 T34): hello"},
            {LOG_ID_RADIO, ANDROID_LOG_WARN, 59, 999999999, 1, 2, "radio line",
             "NIMBO (00:59.999 P1 T2): radio line"},
            // Bits 30 and 31 of the nanoseconds are not part of the time.
            {LOG_ID_SYSTEM, ANDROID_LOG_ERROR, 600, 0xC0000000u | 7000000, -1, 0, "",
             "NIMBO (10:00.007 P-1 T0): "},
    };
    startConfigured();
    for (const Case& c : cases) {
        LogRecordSpec spec;
        spec.bufferId = c.buffer;
        spec.priority = c.priority;
        spec.tag = "cam" + std::to_string(c.buffer);
        spec.text = c.text;
        spec.seconds = c.seconds;
        spec.nanoseconds = c.nanoseconds;
        spec.pid = c.pid;
        spec.tid = c.tid;
        ASSERT_EQ(sim.log().emit(spec), 1);
        ASSERT_TRUE(waitForTag(spec.tag)) << logs.dump();
        const LogRecord r = forwarded(spec.tag)[0];
        EXPECT_EQ(r.bufferId, static_cast<int>(c.buffer)) << c.line;
        EXPECT_EQ(r.priority, c.priority) << c.line;
        EXPECT_EQ(r.message, c.line);
    }
}

TEST_F(LogClientTest, LongLinesAreCutToFitOneLogEntryWithTheirTag) {
    startConfigured();
    LogRecordSpec spec;
    spec.tag = std::string(60, 't');
    spec.text = std::string(4000, 'x');
    spec.seconds = 0;
    spec.nanoseconds = 0;
    ASSERT_EQ(sim.log().emit(spec), 1);
    ASSERT_TRUE(waitForTag(spec.tag));
    const std::string line = forwarded(spec.tag)[0].message;
    // 4068 bytes for priority, tag and its zero, and the line with its zero.
    EXPECT_EQ(line.size(), 4068u - (1 + 60 + 1) - 1);
    EXPECT_EQ(line.rfind("NIMBO (00:00.000 P1 T1): xxx", 0), 0u);
}

// Each kind of malformed record the simulator sends: those the 4096-byte record still lets read
// are forwarded, the others are counted and the first is reported at once; the next record is
// forwarded either way.
TEST_F(LogClientTest, MalformedRecordsAreReadWithinTheRecordOrCountedAndReported) {
    startConfigured();
    for (MalformedRecord kind :
         {MalformedRecord::kShort, MalformedRecord::kLengthPastRecord,
          MalformedRecord::kTagUnterminated, MalformedRecord::kTextUnterminated}) {
        ASSERT_EQ(sim.log().emitMalformed(kind), 0);
    }
    LogRecordSpec good;
    good.tag = "after";
    good.text = "still forwarding";
    ASSERT_EQ(sim.log().emit(good), 1);
    // Records are handled in order: once this one is logged, the malformed ones were handled.
    ASSERT_TRUE(waitForTag("after"));
    // A payload length past the record only bounds the tag; a text without its zero ends at the
    // zero bytes that fill the rest of the record.
    const std::vector<LogRecord> read = forwarded("nimbo_bad");
    ASSERT_EQ(read.size(), 2u);
    auto text = [](const LogRecord& r) { return r.message.substr(r.message.find("): ") + 3); };
    EXPECT_EQ(text(read[0]), "malformed record");
    EXPECT_EQ(text(read[1]), "malformed recordX");
    // 100 bytes, and a tag without its zero within the payload length.
    EXPECT_EQ(client.malformedRecords(), 2u);
    size_t reports = 0;
    for (const LogRecord& r : logs.records()) {
        if (r.tag == "LogClient" && r.message.rfind("malformed record dropped", 0) == 0) ++reports;
    }
    EXPECT_EQ(reports, 1u) << logs.dump();
    EXPECT_TRUE(logs.contains(ANDROID_LOG_WARN, "LogClient",
                              "malformed record dropped (100 bytes, not 4096); 1 dropped in all, "
                              "reported at most every 10 s"));
}

// How a record is split: the tag's zero is looked for within the payload length (and the record),
// the text's up to the end of the 4096-byte record.
TEST(LogRecordTest, TagWithinThePayloadLengthTextWithinTheRecord) {
    struct Case {
        const char* name;
        size_t size;
        uint16_t length;
        std::string payload;
        char fill;  // the rest of the record
        RecordFault fault;
        std::string tag;
        std::string text;
    };
    const std::string longTag(kPayloadCapacity - 2, 't');
    const Case cases[] = {
            {"tag and text", kRecordSize, 9, std::string("\4tag\0hi\0", 8), '\0',
             RecordFault::kNone, "tag", "hi"},
            {"length 0", kRecordSize, 0, std::string("\4tag\0hi\0", 8), '\0', RecordFault::kNoTag,
             "", ""},
            {"length 1", kRecordSize, 1, std::string("\4tag\0hi\0", 8), '\0', RecordFault::kNoTag,
             "", ""},
            {"length 2, an empty tag", kRecordSize, 2, std::string("\4\0hi\0", 5), '\0',
             RecordFault::kNone, "", "hi"},
            {"tag's zero past length - 1", kRecordSize, 4, std::string("\4tag\0hi\0", 8), '\0',
             RecordFault::kNoTag, "", ""},
            {"tag's zero at length - 1", kRecordSize, 5, std::string("\4tag\0hi\0", 8), '\0',
             RecordFault::kNone, "tag", "hi"},
            {"length past the record", kRecordSize, 65535, std::string("\4tag\0hi\0", 8), 'A',
             RecordFault::kNone, "tag", "hi"},
            {"text without its zero", kRecordSize, 9, std::string("\4tag\0hi", 7), 'A',
             RecordFault::kNone, "tag", "hi" + std::string(kPayloadCapacity - 7, 'A')},
            {"tag ending at the record's end", kRecordSize, 65535, "\4" + longTag + '\0', 'A',
             RecordFault::kNone, longTag, ""},
            {"no zero in the record", kRecordSize, 65535, "\4", 'A', RecordFault::kNoTag, "", ""},
            {"100 bytes", 100, 9, std::string("\4tag\0hi\0", 8), '\0', RecordFault::kWrongSize, "",
             ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Exactly |size| bytes, so that AddressSanitizer sees any read past them.
        std::vector<uint8_t> record(c.size, static_cast<uint8_t>(c.fill));
        if (c.size == kRecordSize) {
            record[24] = static_cast<uint8_t>(c.length & 0xff);
            record[25] = static_cast<uint8_t>(c.length >> 8);
            memcpy(record.data() + kPayloadOffset, c.payload.data(), c.payload.size());
        }
        LogEntry entry{};
        ASSERT_EQ(parseRecord(record.data(), record.size(), &entry), c.fault);
        if (c.fault != RecordFault::kNone) continue;
        EXPECT_EQ(entry.priority, 4);
        EXPECT_EQ(std::string(entry.tag), c.tag);
        EXPECT_EQ(std::string(entry.text, entry.textLength), c.text);
        char line[kLineCapacity];
        const size_t n = formatLine(entry, line, sizeof(line));
        EXPECT_EQ(strlen(line), n);
        // A tag that fills the record leaves the line no room at all.
        if (entry.textOffset < kLineCapacity) {
            EXPECT_EQ(std::string(line).rfind("NIMBO (", 0), 0u);
        }
    }
}

TEST_F(LogClientTest, ConfigurationFollowsTheProperties) {
    struct Case {
        const char* destination;  // "" leaves a property unset
        const char* level;
        const char* persistLevel;
        uint32_t sentDestination;
        uint32_t sentLevel;
        const char* setMessage;  // the info message, or null when none is expected
    };
    const Case cases[] = {
            {"", "", "", 0, 3, nullptr},
            {"", "info", "", 0, 3, nullptr},  // names are case-sensitive
            {"", "", "WARN", 0, 5, "Set nimbo loglevel to WARN"},
            {"", "ERROR", "WARN", 0, 6, "Set nimbo loglevel to ERROR"},
            {"", "SILENT", "", 0, 8, "Set nimbo loglevel to SILENT"},
            {"", "WARN ", "", 0, 3, nullptr},
            {"1", "", "", 1, 3, nullptr},
            {"2", "", "", 2, 3, nullptr},
            {"7", "", "", 0, 3, nullptr},
            {"-1", "", "", 0, 3, nullptr},
            {"two", "", "", 0, 3, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.destination) + "/" + c.level + "/" + c.persistLevel);
        ASSERT_EQ(property_set("vendor.nimbo.logdestination", c.destination), 0);
        ASSERT_EQ(property_set("vendor.nimbo.loglevel", c.level), 0);
        ASSERT_EQ(property_set("persist.vendor.nimbo.loglevel", c.persistLevel), 0);
        logs.clear();
        startConfigured();
        auto config = sim.log().config();
        ASSERT_TRUE(config.has_value());
        EXPECT_EQ(config->destination, c.sentDestination);
        EXPECT_EQ(config->level, c.sentLevel);
        size_t messages = 0;
        for (const LogRecord& r : logs.records()) {
            if (r.message.rfind("Set nimbo loglevel to ", 0) == 0) {
                ++messages;
                EXPECT_EQ(r.tag, "LogClient");
                EXPECT_EQ(r.priority, ANDROID_LOG_INFO);
                EXPECT_EQ(r.message, c.setMessage ? c.setMessage : "");
            }
        }
        EXPECT_EQ(messages, c.setMessage ? 1u : 0u);
        client.stop();
    }
}

TEST_F(LogClientTest, TheServerHonoursLevelAndDestination) {
    ASSERT_EQ(property_set("vendor.nimbo.loglevel", "WARN"), 0);
    startConfigured();
    LogRecordSpec spec;
    spec.tag = "levels";
    spec.priority = ANDROID_LOG_INFO;
    EXPECT_EQ(sim.log().emit(spec), 0);  // below the level
    spec.priority = ANDROID_LOG_WARN;
    spec.text = "warned";
    EXPECT_EQ(sim.log().emit(spec), 1);
    ASSERT_TRUE(waitForTag("levels"));
    EXPECT_EQ(forwarded("levels").size(), 1u);
    EXPECT_EQ(sim.log().filtered(), 1u);

    client.stop();
    ASSERT_EQ(property_set("vendor.nimbo.logdestination", "1"), 0);  // the chip keeps its log
    startConfigured();
    EXPECT_EQ(sim.log().emit(spec), 0);
    EXPECT_EQ(sim.log().kept(), 1u);
}

TEST_F(LogClientTest, StartIsIdempotentAndStopEndsForwarding) {
    startConfigured();
    EXPECT_EQ(client.start(), 0);  // already started: the channel is not touched
    // Still started once the client's thread had its chance: a second open of the channel would
    // fail (-EISCONN) and leave the client failed.
    EXPECT_EQ(client.awaitStart(std::chrono::seconds(10)), 0);
    EXPECT_EQ(sim.log().configs(), 1);
    LogRecordSpec spec;
    spec.tag = "after_second_start";
    ASSERT_EQ(sim.log().emit(spec), 1);
    EXPECT_TRUE(waitForTag(spec.tag)) << logs.dump();

    client.stop();
    ASSERT_TRUE(WaitFor([&] { return !sim.log().connected(); }));
    EXPECT_EQ(sim.log().emit(LogRecordSpec{}), -ENOTCONN);
    startConfigured();
    EXPECT_EQ(sim.log().configs(), 2);
}

TEST_F(LogClientTest, ChannelThatCannotBeOpenedFailsAfterThreeAttempts) {
    sim.chip().forceState(Chip::SUSPEND);  // no channels while suspended
    EXPECT_EQ(client.start(), 0);          // under way on the client's thread
    EXPECT_EQ(client.awaitStart(std::chrono::seconds(10)), -ENODEV);
    EXPECT_EQ(sim.openRequests(NimboChannels::Log::kChannel), 3);
    EXPECT_TRUE(logs.contains(ANDROID_LOG_ERROR, "LogClient",
                              std::string("start: Open nimbocomm client error (") +
                                      strerror(ENODEV) +
                                      "), did you have two LogClient running at the same time? "
                                      "e.g. nimsh and camera app"));
    EXPECT_EQ(sim.log().configs(), 0);
    sim.chip().forceState(Chip::ACTIVE);
    startConfigured();  // not started, so a later start tries again
}

// A log channel that answers late holds only the client's thread: start() and stop() return at
// once while an open waits, a channel that opens after stop() is closed again, and records flow
// once an open succeeds.
TEST_F(LogClientTest, SlowChannelHoldsOnlyTheClientsThread) {
    using std::chrono::milliseconds;
    using std::chrono::steady_clock;
    auto opens = [&] { return sim.openRequests(NimboChannels::Log::kChannel); };
    // Answered after the client's 2000 ms limit: that open fails.
    sim.delayOpens(NimboChannels::Log::kChannel, milliseconds(2500), 1);
    auto begin = steady_clock::now();
    EXPECT_EQ(client.start(), 0);
    EXPECT_LT(steady_clock::now() - begin, milliseconds(500));
    ASSERT_TRUE(WaitFor([&] { return opens() == 1; }));
    begin = steady_clock::now();
    client.stop();  // while the open waits
    EXPECT_LT(steady_clock::now() - begin, milliseconds(500));
    EXPECT_EQ(client.awaitStart(milliseconds(0)), -ENOTCONN);

    // The next open is answered within the limit, but after stop(): it is closed again, unused.
    sim.delayOpens(NimboChannels::Log::kChannel, milliseconds(1500), 1);
    EXPECT_EQ(client.start(), 0);  // the abandoned open still waits on the client's thread
    ASSERT_TRUE(WaitFor([&] { return opens() == 2; }));
    client.stop();
    begin = steady_clock::now();
    EXPECT_EQ(client.start(), 0);
    EXPECT_LT(steady_clock::now() - begin, milliseconds(500));
    // A channel left open would make this attempt's open fail (-EISCONN).
    EXPECT_EQ(client.awaitStart(std::chrono::seconds(10)), 0);
    EXPECT_EQ(opens(), 3);
    // The server counts the configuration on its own thread.
    ASSERT_TRUE(WaitFor([&] { return sim.log().configs() >= 1; }));
    EXPECT_EQ(sim.log().configs(), 1);
    LogRecordSpec spec;
    spec.tag = "late";
    spec.text = "after a slow open";
    ASSERT_EQ(sim.log().emit(spec), 1);
    ASSERT_TRUE(waitForTag("late"));
}

// The simulator's control commands for its log server, as "nimbo_sim ctl" sends them.
TEST_F(LogClientTest, ControlCommandsEmitRecordsAndRefuseBadArguments) {
    startConfigured();
    struct Case {
        std::vector<std::string> words;
        bool ok;
        const char* reply;
    };
    const Case cases[] = {
            {{"log-emit", "1", "5", "modem", "link", "up"}, true, "log-emit: sent\n"},
            {{"log-emit", "0", "2", "isp", "verbose"},
             true,
             "log-emit: not sent (level or destination)\n"},
            {{"log-burst", "3"}, true, "log-burst: 3 of 3 sent\n"},
            {{"log-malformed", "text"}, true, "log-malformed text: sent\n"},
            {{"log-emit", "x", "4", "t", "text"}, false, "log-emit: bad buffer x\n"},
            {{"log-emit", "0", "256", "t", "text"}, false, "log-emit: bad priority 256\n"},
            {{"log-emit", "0", "4", "t", std::string(4070, 'x')},
             false,
             "log-emit: tag and text too long for one record\n"},
            {{"log-burst", "0"}, false, "log-burst: bad count 0\n"},
            {{"log-malformed", "wide"},
             false,
             "log-malformed: expected short, length, tag or text\n"},
    };
    for (const Case& c : cases) {
        std::string reply;
        EXPECT_EQ(sim.control(c.words, &reply), c.ok) << c.words[0];
        EXPECT_EQ(reply, c.reply);
    }
    ASSERT_TRUE(waitForTag("nimbo_burst", 3));
    const std::vector<LogRecord> modem = forwarded("modem");
    ASSERT_EQ(modem.size(), 1u);
    EXPECT_EQ(modem[0].bufferId, LOG_ID_RADIO);
    EXPECT_NE(modem[0].message.find("): link up"), std::string::npos);
    EXPECT_NE(forwarded("nimbo_burst")[2].message.find("): burst record 3 of 3"),
              std::string::npos);

    std::string status;
    ASSERT_TRUE(sim.control({"log"}, &status));
    EXPECT_NE(status.find("log-channel: open\nlog-destination: 0\nlog-level: 3\n"),
              std::string::npos)
            << status;
    EXPECT_NE(status.find("log-records-sent: 4\n"), std::string::npos) << status;
}

// Thread creation is made to fail in a child process (an unprivileged user with no process
// left under its limit), so the receiving thread cannot start: the attempt fails with -EAGAIN, the
// channel stays open and start() answers -EBUSY until stop() closes it.
TEST_F(LogClientTest, FailedReceiveStartLeavesTheChannelBusyUntilStop) {
    GTEST_FLAG_SET(death_test_style, "fast");  // a plain fork: the simulator keeps serving here
    // The child connects to the simulator's socket as another user.
    ASSERT_EQ(chmod(root.path().c_str(), 0777), 0);
    ASSERT_EQ(chmod(root.resolve("/dev").c_str(), 0777), 0);
    ASSERT_EQ(chmod(root.resolve("/dev/nimbocomm").c_str(), 0777), 0);
    auto scenario = [&] {
        // The client's own thread comes first, while threads can still be made.
        LogClient child;
        if (getuid() == 0) {
            // Root is never held to the process limit.
            const passwd* nobody = getpwnam("nobody");
            if (nobody == nullptr || setuid(nobody->pw_uid) != 0) _exit(10);
        }
        rlimit limit;
        getrlimit(RLIMIT_NPROC, &limit);
        const rlimit none{0, limit.rlim_max};
        if (setrlimit(RLIMIT_NPROC, &none) != 0) _exit(11);
        const int first = child.start();
        const int failed = child.awaitStart(std::chrono::seconds(10));
        const int second = child.start();
        child.stop();
        setrlimit(RLIMIT_NPROC, &limit);
        const int third = child.start();
        const int started = child.awaitStart(std::chrono::seconds(10));
        fprintf(stderr, "results %d %d %d %d %d\n", first, failed, second, third, started);
        _exit(0);
    };
    EXPECT_EXIT(scenario(), ::testing::ExitedWithCode(0),
                "start: Failed to start nimbocomm receiving thread:Resource temporarily "
                "unavailable(.|\n)*results 0 -11 -16 0 0");
}

}  // namespace
}  // namespace NimboLog
