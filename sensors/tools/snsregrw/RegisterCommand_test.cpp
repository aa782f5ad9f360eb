// The command line of snsregrw and the texts that depend on it only.

#include "RegisterCommand.h"

#include <gtest/gtest.h>

#include <sstream>
#include <stdexcept>

namespace snsregrw {
namespace {

RegisterCommand Parse(std::vector<const char*> args, std::ostream& out) {
    args.insert(args.begin(), "snsregrw");
    return ParseCommand(static_cast<int>(args.size()), args.data(), out);
}

TEST(SnsRegRwCommandTest, ParsesEachOperation) {
    struct Case {
        std::vector<const char*> args;
        Operation operation;
        uint8_t address;
        uint8_t length;
        std::vector<uint8_t> data;
    };
    const Case cases[] = {
            {{"pressure", "read", "0xd0", "1"}, Operation::kRead, 0xd0, 1, {}},
            {{"proximity", "write", "0xc0", "2", "1e", "E7"},
             Operation::kWrite,
             0xc0,
             2,
             {0x1e, 0xe7}},
            {{"accel", "write_confirm", "0x61", "1", "0x02"},
             Operation::kWriteConfirm,
             0x61,
             1,
             {0x02}},
            // Numbers are truncated to 8 bits: a length of 256 is 0, so no data bytes follow.
            {{"mag", "write", "0x1ff", "256"}, Operation::kWrite, 0xff, 0, {}},
            {{"mag", "read", "0xAb", "300"}, Operation::kRead, 0xab, 44, {}},
            {{"mag", "write", "0x10", "1", "1a5"}, Operation::kWrite, 0x10, 1, {0xa5}},
            {{"mag", "write", "0x10", "2", "0X1e", "0x0"}, Operation::kWrite, 0x10, 2, {0x1e, 0}},
            {{"mag", "read", "0x00000000000000000000000010", "007"}, Operation::kRead, 0x10, 7, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args[0] + std::string(" ") + c.args[1] + " " + c.args[2]);
        std::ostringstream out;
        RegisterCommand command = Parse(c.args, out);
        EXPECT_EQ(c.args[0], command.sensor);
        EXPECT_EQ(c.operation, command.operation);
        EXPECT_EQ(c.address, command.address);
        EXPECT_EQ(c.length, command.length);
        EXPECT_EQ(c.data, command.write_data);
        EXPECT_EQ("", out.str());
    }
}

TEST(SnsRegRwCommandTest, ArgumentErrorsInOrder) {
    std::vector<const char*> thirtyThree = {"accel", "write", "0x10", "33"};
    for (int i = 0; i < 33; ++i) thirtyThree.push_back("ab");
    const std::pair<std::vector<const char*>, std::string> cases[] = {
            {{}, "no sensor specified"},
            {{"accel"}, "no sensor operation specified"},
            {{"accel", "Read", "0x10", "1"},
             "specified sensor operation not valid, use only \"read\" ,\"write\", or "
             "\"write_confirm\""},
            {{"accel", "read"}, "no register address specified"},
            {{"accel", "read", "0X10", "1"},
             "please use \"0x\" prefix when specifying register address"},
            {{"accel", "read", "10", "1"},
             "please use \"0x\" prefix when specifying register address"},
            {{"accel", "read", "x10", "1"},
             "please use \"0x\" prefix when specifying register address"},
            {{"accel", "read", "0x10"}, "no transfer length specified"},
            {{"accel", "write", "0x10", "2", "01", "02", "03"},
             "write buffer byte count does not match transfer length"},
            {{"accel", "write_confirm", "0x10", "2", "01"},
             "write buffer byte count does not match transfer length"},
            {thirtyThree, "write buffer is not large enough to accommodate your request"},
    };
    for (const auto& [args, message] : cases) {
        SCOPED_TRACE(message);
        std::ostringstream out;
        try {
            Parse(args, out);
            ADD_FAILURE() << "no error";
        } catch (const std::invalid_argument& e) {
            EXPECT_EQ(message, e.what());
        }
    }
}

// A number is digits only (and, for a data byte, an optional "0x"): a sign, a blank, trailing
// characters or no digits at all make it malformed rather than a number read up to the typo.
TEST(SnsRegRwCommandTest, MalformedNumbersRaiseTheConversionError) {
    const std::vector<const char*> cases[] = {
            {"accel", "read", "0x", "1"},           {"accel", "read", "0xzz", "1"},
            {"accel", "read", "0x-5", "1"},         {"accel", "read", "0x+5", "1"},
            {"accel", "read", "0x 5", "1"},         {"accel", "read", "0x0x10", "1"},
            {"accel", "read", "0x10", "one"},       {"accel", "read", "0x10", ""},
            {"accel", "read", "0x10", "-1"},        {"accel", "read", "0x10", "12abc"},
            {"accel", "read", "0x10", "0x10"},      {"accel", "read", "0x10", " 1"},
            {"accel", "write", "0x10", "1", "g1"},  {"accel", "write", "0x10", "1", "-1"},
            {"accel", "write", "0x10", "1", "1e "}, {"accel", "write", "0x10", "1", "0x"},
            {"accel", "write", "0x10", "1", ""},
    };
    for (const auto& args : cases) {
        SCOPED_TRACE(std::string(args[2]) + " " + args[3] + (args.size() > 4 ? " " : "") +
                     (args.size() > 4 ? args[4] : ""));
        std::ostringstream out;
        try {
            Parse(args, out);
            ADD_FAILURE() << "taken as a number";
        } catch (const std::invalid_argument& e) {
            EXPECT_STREQ("stoul", e.what());
        }
    }
    // Too large for the conversion at all.
    std::ostringstream out;
    EXPECT_THROW(Parse({"accel", "read", "0x10", "99999999999999999999999"}, out),
                 std::out_of_range);
}

TEST(SnsRegRwCommandTest, ReadIgnoresExtraArgumentsWithAWarning) {
    std::ostringstream out;
    RegisterCommand command = Parse({"pressure", "read", "0xd0", "1", "ff", "ee"}, out);
    EXPECT_EQ("warning: extra argument(s) after read length, ignoring...\n", out.str());
    EXPECT_TRUE(command.write_data.empty());
    EXPECT_EQ(1, command.length);
}

TEST(SnsRegRwCommandTest, Announcements) {
    std::ostringstream out;
    EXPECT_EQ("> reading 1 byte(s) from register [0xD0] on \"pressure\" sensor\n",
              Announcement(Parse({"pressure", "read", "0xd0", "1"}, out)));
    EXPECT_EQ("> writing 2 byte(s) to register [0xC0] on \"proximity\" sensor :(hex) 1E E7\n",
              Announcement(Parse({"proximity", "write", "0xc0", "2", "1e", "e7"}, out)));
    EXPECT_EQ("> writing 1 byte(s) to register [0x05] on \"accel\" sensor :(hex) 02\n",
              Announcement(Parse({"accel", "write_confirm", "0x5", "1", "2"}, out)));
    EXPECT_EQ("> writing 0 byte(s) to register [0x61] on \"accel\" sensor :(hex)\n",
              Announcement(Parse({"accel", "write", "0x61", "256"}, out)));
}

TEST(SnsRegRwCommandTest, SuidLinePadsTheHighWordOnly) {
    EXPECT_EQ(" received suid: 00000000000000ab5 for [accel] sensor\n",
              SuidLine("accel", sensor_uid(0x5, 0xab)));
    EXPECT_EQ(" received suid: ffeeddccbbaa99881234567890abcde for [mag] sensor\n",
              SuidLine("mag", sensor_uid(0x01234567890abcdeULL, 0xffeeddccbbaa9988ULL)));
}

TEST(SnsRegRwCommandTest, UsageTextNamesTheProgramAsInvoked) {
    std::ostringstream out;
    PrintUsage(out, "snsregrw");
    EXPECT_EQ(
            " --\n"
            " usage:\n"
            "   snsregrw <sensor> <read/write/write_confirm> 0x<reg_address> <r/w length> "
            "[<hex dump write buffer>]\n"
            "   example:\n"
            "     to read 1 byte from register 0xd0 on pressure sensor\n"
            "     snsregrw pressure read 0xd0 1\n"
            "     to write 2 bytes (0x1e 0xe7) to register 0xc0 on proximity sensor\n"
            "     snsregrw proximity write 0xc0 2 1e e7\n"
            "     to write 1 byte (0x02) to register 0x61 on IMU sensor and read back "
            "immediately\n"
            "     snsregrw accel write_confirm 0x61 1 02\n"
            "   here's a convenient list of supported physical sensors:\n"
            "     \"accel\" or \"gyro\" for IMU\n"
            "     \"mag\" for geomagnetometer\n"
            "     \"pressure\" for barometer\n"
            "     \"ambient_light\" or \"proximity\" for ALS\n"
            "     \"olvane_raw\" for edge-sense\n"
            "\n",
            out.str());
}

}  // namespace
}  // namespace snsregrw
