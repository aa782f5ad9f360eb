// The register request as sent and the printed forms of the events that answer it.

#include "RegisterExchange.h"

#include <gtest/gtest.h>

#include <sstream>

#include "sns_client.pb.h"
#include "sns_std.pb.h"
#include "snsregrw.pb.h"

namespace snsregrw {
namespace {

RegisterCommand Command(Operation operation, std::vector<uint8_t> data = {}) {
    RegisterCommand command;
    command.sensor = "proximity";
    command.operation = operation;
    command.address = 0xc0;
    command.length = static_cast<uint8_t>(data.empty() ? 1 : data.size());
    command.write_data = std::move(data);
    return command;
}

TEST(SnsRegRwExchangeTest, RequestCarriesTheOperation) {
    const sensor_uid suid(0x1122334455667788ULL, 0x99aabbccddeeff00ULL);
    struct Case {
        Operation operation;
        std::vector<uint8_t> data;
        bool hasReadBack;
        bool readBack;
    };
    const Case cases[] = {{Operation::kRead, {}, false, false},
                          {Operation::kWrite, {0x1e, 0xe7}, true, false},
                          {Operation::kWriteConfirm, {0x02}, true, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.operation));
        const RegisterCommand command = Command(c.operation, c.data);
        sns_client_request_msg message;
        ASSERT_TRUE(message.ParseFromString(BuildRequest(command, suid)));
        EXPECT_EQ(suid.low, message.suid().suid_low());
        EXPECT_EQ(suid.high, message.suid().suid_high());
        EXPECT_EQ(600u, message.msg_id());
        EXPECT_EQ(1, message.susp_config().client_proc_type());
        EXPECT_EQ(0, message.susp_config().delivery_type());

        snsregrw_request request;
        ASSERT_TRUE(request.ParseFromString(message.request().payload()));
        EXPECT_EQ(c.operation != Operation::kRead, request.has_write_buffer());
        EXPECT_EQ(std::string(c.data.begin(), c.data.end()), request.write_buffer());
        EXPECT_EQ(0xc0u, request.register_address());
        EXPECT_EQ(command.length, request.length());
        EXPECT_EQ(c.operation != Operation::kRead, request.write());
        EXPECT_EQ(c.hasReadBack, request.has_read_back());
        EXPECT_EQ(c.readBack, request.read_back());
    }
}

struct EventSpec {
    uint32_t msgId;
    std::string payload;
};

std::string EventMessage(const std::vector<EventSpec>& events) {
    sns_client_event_msg message;
    message.mutable_suid()->set_suid_low(1);
    message.mutable_suid()->set_suid_high(2);
    uint64_t timestamp = 1000;
    for (const EventSpec& spec : events) {
        auto* event = message.add_events();
        event->set_msg_id(spec.msgId);
        event->set_timestamp(timestamp++);
        event->set_payload(spec.payload);
    }
    return message.SerializeAsString();
}

std::string RegisterEvent(int status, uint32_t address, const std::string& data) {
    snsregrw_event event;
    event.set_status(status);
    event.set_register_address(address);
    event.set_data(data);
    return event.SerializeAsString();
}

std::string ErrorEvent(int32_t error) {
    sns_std_error_event event;
    event.set_error(error);
    return event.SerializeAsString();
}

TEST(SnsRegRwExchangeTest, PrintedForms) {
    struct Case {
        const char* name;
        Operation operation;
        std::vector<EventSpec> events;
        std::string out;  // after the message-size line
        std::string err;
        bool answered;
    };
    const std::string response =
            " --\n received register read response:\n register [0xC0] -> (hex) 0A FF\n";
    const Case cases[] = {
            {"read",
             Operation::kRead,
             {{1100, RegisterEvent(0, 0xc0, "\x0a\xff")}},
             " event [0] msgid [1100] (ts: 1000)\n> read successful! (transfered 2 bytes)\n" +
                     response,
             "",
             true},
            {"write",
             Operation::kWrite,
             {{1100, RegisterEvent(0, 0xc0, "\x0a\xff")}},
             " event [0] msgid [1100] (ts: 1000)\n> write successful! (transfered 2 bytes)\n",
             "",
             true},
            {"write_confirm",
             Operation::kWriteConfirm,
             {{1100, RegisterEvent(0, 0x1c0, "\x0a\xff")}},
             " event [0] msgid [1100] (ts: 1000)\n> write successful! (transfered 2 bytes)\n" +
                     response,
             "",
             true},
            {"status 1",
             Operation::kRead,
             {{1100, RegisterEvent(1, 0, "")}},
             " event [0] msgid [1100] (ts: 1000)\n> read failed! (transfered 0 bytes)\n"
             "> error: failed to decode request message\n",
             "",
             true},
            {"status 2",
             Operation::kWrite,
             {{1100, RegisterEvent(2, 0xc0, "")}},
             " event [0] msgid [1100] (ts: 1000)\n> write failed! (transfered 0 bytes)\n"
             "> error: write buffer exceeds limit: 32\n",
             "",
             true},
            {"status 3",
             Operation::kWriteConfirm,
             {{1100, RegisterEvent(3, 0xc0, "")}},
             " event [0] msgid [1100] (ts: 1000)\n> write failed! (transfered 0 bytes)\n"
             "> error: bus transfer is unsuccessful\n",
             "",
             true},
            {"status 9",
             Operation::kRead,
             {{1100, RegisterEvent(9, 0xc0, "\x01")}},
             " event [0] msgid [1100] (ts: 1000)\n> read failed! (transfered 1 bytes)\n"
             "> error: unknown\n",
             "",
             true},
            {"error event keeps waiting",
             Operation::kRead,
             {{130, ErrorEvent(SNS_STD_ERROR_NOT_AVAILABLE)}},
             " event [0] msgid [130] (ts: 1000)\n",
             "error: 5\n",
             false},
            {"error events outside the named values",
             Operation::kRead,
             {{130, ErrorEvent(42)}, {130, ErrorEvent(-7)}},
             " event [0] msgid [130] (ts: 1000)\n event [1] msgid [130] (ts: 1001)\n",
             "error: 42\nerror: -7\n",
             false},
            {"error then answer",
             Operation::kRead,
             {{130, ErrorEvent(SNS_STD_ERROR_FAILED)}, {1100, RegisterEvent(0, 0xc0, "\x0a\xff")}},
             " event [0] msgid [130] (ts: 1000)\n event [1] msgid [1100] (ts: 1001)\n"
             "> read successful! (transfered 2 bytes)\n" +
                     response,
             "error: 1\n",
             true},
            {"other id",
             Operation::kRead,
             {{1025, "x"}},
             " event [0] msgid [1025] (ts: 1000)\n",
             "unexpected message id\n",
             false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string bytes = EventMessage(c.events);
        std::ostringstream out, err;
        EXPECT_EQ(c.answered,
                  PrintEvent(Command(c.operation), reinterpret_cast<const uint8_t*>(bytes.data()),
                             bytes.size(), out, err));
        EXPECT_EQ(" event_cb: message size: " + std::to_string(bytes.size()) + "\n" + c.out,
                  out.str());
        EXPECT_EQ(c.err, err.str());
    }
}

TEST(SnsRegRwExchangeTest, MalformedMessagesAreReported) {
    std::ostringstream out, err;
    const uint8_t garbage[] = {0xff, 0xff, 0xff};
    EXPECT_FALSE(PrintEvent(Command(Operation::kRead), garbage, sizeof(garbage), out, err));
    EXPECT_EQ("error: malformed event message\n", err.str());

    // A register event that does not parse is still the answer: nothing better will come.
    const std::string bytes = EventMessage({{1100, "\xff\xff"}});
    err.str("");
    EXPECT_TRUE(PrintEvent(Command(Operation::kRead),
                           reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), out, err));
    EXPECT_EQ("error: malformed register event\n", err.str());
}

}  // namespace
}  // namespace snsregrw
