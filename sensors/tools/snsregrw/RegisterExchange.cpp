#include "RegisterExchange.h"

#include "sns_client.pb.h"
#include "sns_std.pb.h"
#include "snsregrw.pb.h"

namespace snsregrw {

namespace {

void PrintRegisterEvent(const RegisterCommand& command, const snsregrw_event& event,
                        std::ostream& out) {
    out << "> " << (command.writes() ? "write" : "read") << " "
        << (event.status() != SNSREGRW_STATUS_SUCCESS ? "failed" : "successful") << "!"
        << " (transfered " << event.data().size() << " bytes)" << std::endl;
    switch (event.status()) {
        case SNSREGRW_STATUS_SUCCESS:
            if (command.operation == Operation::kWrite) break;
            out << " --\n"
                << " received register read response:\n"
                << " register [0x" << Hex(static_cast<uint8_t>(event.register_address()))
                << "] -> (hex)";
            for (char byte : event.data()) out << " " << Hex(static_cast<uint8_t>(byte));
            out << std::endl;
            break;
        case SNSREGRW_STATUS_DECODE_FAILED:
            out << "> error: failed to decode request message" << std::endl;
            break;
        case SNSREGRW_STATUS_BUFFER_TOO_LARGE:
            out << "> error: write buffer exceeds limit: " << kMaxWriteBytes << std::endl;
            break;
        case SNSREGRW_STATUS_BUS_FAILED:
            out << "> error: bus transfer is unsuccessful" << std::endl;
            break;
        default:
            out << "> error: unknown" << std::endl;
            break;
    }
}

}  // namespace

std::string BuildRequest(const RegisterCommand& command, const sensor_uid& suid) {
    snsregrw_request request;
    if (command.writes()) {
        request.set_write_buffer(std::string(command.write_data.begin(), command.write_data.end()));
    }
    request.set_register_address(command.address);
    request.set_length(command.length);
    request.set_write(command.writes());
    if (command.writes()) request.set_read_back(command.operation == Operation::kWriteConfirm);

    sns_client_request_msg message;
    message.mutable_suid()->set_suid_low(suid.low);
    message.mutable_suid()->set_suid_high(suid.high);
    message.set_msg_id(kRegisterRequestId);
    message.mutable_susp_config()->set_client_proc_type(SNS_STD_CLIENT_PROCESSOR_APSS);
    message.mutable_susp_config()->set_delivery_type(SNS_CLIENT_DELIVERY_WAKEUP);
    message.mutable_request()->set_payload(request.SerializeAsString());
    return message.SerializeAsString();
}

bool PrintEvent(const RegisterCommand& command, const uint8_t* data, size_t size, std::ostream& out,
                std::ostream& err) {
    out << " event_cb: message size: " << size << std::endl;
    sns_client_event_msg message;
    if (!message.ParseFromArray(data, static_cast<int>(size))) {
        err << "error: malformed event message" << std::endl;
        return false;
    }
    bool answered = false;
    for (int i = 0; i < message.events_size(); ++i) {
        const auto& event = message.events(i);
        out << " event [" << i << "] msgid [" << event.msg_id() << "]"
            << " (ts: " << event.timestamp() << ")\n";
        if (event.msg_id() == kErrorEventId) {
            sns_std_error_event error;
            if (error.ParseFromString(event.payload())) {
                err << "error: " << error.error() << std::endl;
            } else {
                err << "error: malformed error event" << std::endl;
            }
        } else if (event.msg_id() == kRegisterEventId) {
            snsregrw_event registerEvent;
            if (registerEvent.ParseFromString(event.payload())) {
                PrintRegisterEvent(command, registerEvent, out);
            } else {
                err << "error: malformed register event" << std::endl;
            }
            answered = true;
        } else {
            err << "unexpected message id" << std::endl;
        }
    }
    out << std::flush;
    return answered;
}

}  // namespace snsregrw
