#include "RegisterCommand.h"

#include <inttypes.h>
#include <stdio.h>

#include <stdexcept>

namespace snsregrw {

namespace {

// What the conversion says of every malformed number.
constexpr char kNotANumber[] = "stoul";

// A number of one or more digits of |base| (nothing else: no sign, blank or trailing character),
// truncated to 8 bits. A malformed number throws std::invalid_argument, one too large for the
// conversion std::out_of_range, both with the conversion's text.
uint8_t ToByte(const std::string& text, int base) {
    const char* digits = base == 16 ? "0123456789abcdefABCDEF" : "0123456789";
    if (text.empty() || text.find_first_not_of(digits) != std::string::npos) {
        throw std::invalid_argument(kNotANumber);
    }
    return static_cast<uint8_t>(std::stoul(text, nullptr, base));
}

// A data byte: hexadecimal digits, with or without a "0x" prefix.
uint8_t DataByte(const std::string& text) {
    const bool prefixed = text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X');
    return ToByte(prefixed ? text.substr(2) : text, 16);
}

}  // namespace

RegisterCommand ParseCommand(int argc, const char* const* argv, std::ostream& out) {
    RegisterCommand command;
    int next = 1;
    auto more = [&] { return next < argc; };

    if (!more()) throw std::invalid_argument("no sensor specified");
    command.sensor = argv[next++];

    if (!more()) throw std::invalid_argument("no sensor operation specified");
    const std::string operation = argv[next++];
    if (operation == "read") {
        command.operation = Operation::kRead;
    } else if (operation == "write") {
        command.operation = Operation::kWrite;
    } else if (operation == "write_confirm") {
        command.operation = Operation::kWriteConfirm;
    } else {
        throw std::invalid_argument(
                "specified sensor operation not valid, use only \"read\" ,\"write\", or "
                "\"write_confirm\"");
    }

    if (!more()) throw std::invalid_argument("no register address specified");
    const std::string address = argv[next++];
    if (address.size() < 2 || address[0] != '0' || address[1] != 'x') {
        throw std::invalid_argument("please use \"0x\" prefix when specifying register address");
    }
    command.address = ToByte(address.substr(2), 16);

    if (!more()) throw std::invalid_argument("no transfer length specified");
    command.length = ToByte(argv[next++], 10);

    const int remaining = argc - next;
    if (command.writes()) {
        if (remaining != command.length) {
            throw std::invalid_argument("write buffer byte count does not match transfer length");
        }
        if (static_cast<size_t>(remaining) > kMaxWriteBytes) {
            throw std::invalid_argument(
                    "write buffer is not large enough to accommodate your request");
        }
        for (; next < argc; ++next) command.write_data.push_back(DataByte(argv[next]));
    } else if (remaining > 0) {
        out << "warning: extra argument(s) after read length, ignoring..." << std::endl;
    }
    return command;
}

std::string Hex(uint8_t byte) {
    char text[3];
    snprintf(text, sizeof(text), "%02X", byte);
    return text;
}

std::string Announcement(const RegisterCommand& command) {
    std::string text = "> ";
    text += command.writes() ? "writing" : "reading";
    text += " " + std::to_string(command.length) + " byte(s) ";
    text += command.writes() ? "to" : "from";
    text += " register [0x" + Hex(command.address) + "] on \"" + command.sensor + "\" sensor";
    if (command.writes()) {
        text += " :(hex)";
        for (uint8_t byte : command.write_data) text += " " + Hex(byte);
    }
    return text + "\n";
}

std::string SuidLine(const std::string& datatype, const sensor_uid& suid) {
    char words[40];
    snprintf(words, sizeof(words), "%016" PRIx64 "%" PRIx64, suid.high, suid.low);
    return std::string(" received suid: ") + words + " for [" + datatype + "] sensor\n";
}

void PrintUsage(std::ostream& out, const std::string& program) {
    out << " --\n usage:\n   " << program
        << " <sensor> <read/write/write_confirm> 0x<reg_address> <r/w length> [<hex dump write "
           "buffer>]\n"
           "   example:\n"
           "     to read 1 byte from register 0xd0 on pressure sensor\n"
           "     "
        << program
        << " pressure read 0xd0 1\n"
           "     to write 2 bytes (0x1e 0xe7) to register 0xc0 on proximity sensor\n"
           "     "
        << program
        << " proximity write 0xc0 2 1e e7\n"
           "     to write 1 byte (0x02) to register 0x61 on IMU sensor and read back "
           "immediately\n"
           "     "
        << program
        << " accel write_confirm 0x61 1 02\n"
           "   here's a convenient list of supported physical sensors:\n"
           "     \"accel\" or \"gyro\" for IMU\n"
           "     \"mag\" for geomagnetometer\n"
           "     \"pressure\" for barometer\n"
           "     \"ambient_light\" or \"proximity\" for ALS\n"
           "     \"olvane_raw\" for edge-sense\n"
        << std::endl;
}

}  // namespace snsregrw
