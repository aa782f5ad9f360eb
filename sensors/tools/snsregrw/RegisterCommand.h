// The command line of snsregrw, parsed, and the texts it prints about it.
#pragma once

#include <libssc/sensor_uid.h>

#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

namespace snsregrw {

// The most bytes one write may carry; the sensor core reports the same limit in its status 2.
inline constexpr size_t kMaxWriteBytes = 32;

enum class Operation { kRead = 1, kWrite = 2, kWriteConfirm = 3 };

struct RegisterCommand {
    std::string sensor;
    Operation operation = Operation::kRead;
    uint8_t address = 0;
    uint8_t length = 0;
    std::vector<uint8_t> write_data;

    bool writes() const { return operation != Operation::kRead; }
};

// Parses "<sensor> <operation> 0x<address> <length> [<bytes>...]" (argv[0] is the program).
// Throws std::invalid_argument with the user-facing message for a missing or wrong argument, and
// lets the conversions' own exceptions through for a malformed number. The warning about extra
// arguments after a read goes to |out|.
RegisterCommand ParseCommand(int argc, const char* const* argv, std::ostream& out);

// Two upper-case hexadecimal digits.
std::string Hex(uint8_t byte);

// "> reading 1 byte(s) from register [0xD0] on "pressure" sensor", with its newline.
std::string Announcement(const RegisterCommand& command);

// " received suid: <high, 16 digits><low, unpadded> for [<datatype>] sensor", with its newline.
std::string SuidLine(const std::string& datatype, const sensor_uid& suid);

void PrintUsage(std::ostream& out, const std::string& program);

}  // namespace snsregrw
