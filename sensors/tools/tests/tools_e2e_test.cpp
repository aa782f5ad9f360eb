// End-to-end tests of snswait and snsregrw: the real programs against the sensor-core simulator
// program in a fresh device root, changed while they run through its control command.

#include <android-base/file.h>
#include <android-base/strings.h>
#include <android-base/unique_fd.h>
#include <gtest/gtest.h>
#include <platform/DevicePath.h>
#include <sensorcore_sim/Simulator.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <testing/TempDeviceRoot.h>
#include <testing/WaitFor.h>

#include <chrono>
#include <filesystem>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "RegisterCommand.h"
#include "SensorWait.h"
#include "testing/ChildProcess.h"

namespace {

using testing_support::WaitFor;
using ToolProcess = testing_support::ChildProcess;

constexpr char kSimulator[] = BIN_DIR "/sensorcore_sim";
constexpr char kSnsWait[] = BIN_DIR "/snswait";
constexpr char kSnsRegRw[] = BIN_DIR "/snsregrw";

class ToolsE2eTest : public ::testing::Test {
  protected:
    void SetUp() override {
        mSimulator = std::make_unique<ToolProcess>(std::vector<std::string>{kSimulator},
                                                   mRoot.path() + "/simulator",
                                                   ToolProcess::Streams::kApart);
        ASSERT_TRUE(WaitFor([this] { return TryCtl({"status"}, nullptr); }))
                << mSimulator->errorOutput();
    }

    // One command to the simulator's control socket (as "sensorcore_sim ctl" sends it).
    bool TryCtl(const std::vector<std::string>& words, std::string* reply) {
        const std::string path = platform::DevicePath(sensorcore_sim::kControlPath);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        if (path.size() >= sizeof(address.sun_path)) return false;
        memcpy(address.sun_path, path.c_str(), path.size() + 1);
        android::base::unique_fd fd(socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0));
        if (!fd.ok() || connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0) {
            return false;
        }
        timeval limit{5, 0};
        setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof(limit));
        const std::string request = android::base::Join(words, '\0');
        if (send(fd, request.data(), request.size(), MSG_NOSIGNAL) < 0) return false;
        char answer[4096];
        ssize_t n = recv(fd, answer, sizeof(answer), 0);
        if (n <= 0) return false;
        if (reply != nullptr) reply->assign(answer + 1, n - 1);
        return answer[0] == '0';
    }
    std::string Ctl(const std::vector<std::string>& words) {
        std::string reply;
        EXPECT_TRUE(TryCtl(words, &reply)) << android::base::Join(words, ' ') << ": " << reply;
        return reply;
    }
    // How many SUID lookups the simulator has answered.
    int Lookups() {
        const std::string status = Ctl({"status"});
        const size_t at = status.find("[512]=");
        return at == std::string::npos ? 0 : std::stoi(status.substr(at + 6));
    }
    // Waits until |count| more lookups than now were made.
    bool MoreLookups(int count) {
        const int now = Lookups();
        return WaitFor([&] { return Lookups() >= now + count; });
    }
    // The first SUID of |dataType| as the tools print it: high word padded, low word not.
    std::string PrintedSuid(const std::string& dataType) {
        // Lines "<high, 16 digits>-<low, 16 digits> <data type> \"<name>\"".
        for (const std::string& line : android::base::Split(Ctl({"sensors"}), "\n")) {
            if (line.size() > 34 && line.compare(34, dataType.size() + 1, dataType + " ") == 0) {
                return snsregrw::SuidLine(dataType,
                                          sensor_uid(std::stoull(line.substr(17, 16), nullptr, 16),
                                                     std::stoull(line.substr(0, 16), nullptr, 16)));
            }
        }
        ADD_FAILURE() << "no sensor " << dataType;
        return "";
    }

    std::unique_ptr<ToolProcess> Start(const std::string& program, std::vector<std::string> args) {
        args.insert(args.begin(), program);
        return std::make_unique<ToolProcess>(args, mRoot.path() + "/tool" + std::to_string(mRuns++),
                                             ToolProcess::Streams::kApart);
    }
    std::unique_ptr<ToolProcess> Run(const std::string& program, std::vector<std::string> args) {
        auto process = Start(program, std::move(args));
        EXPECT_TRUE(process->waitExit()) << process->output() << process->errorOutput();
        return process;
    }

    testing_support::TempDeviceRoot mRoot;
    std::unique_ptr<ToolProcess> mSimulator;
    int mRuns = 0;
};

using SnsWaitE2eTest = ToolsE2eTest;
using SnsRegRwE2eTest = ToolsE2eTest;

TEST_F(SnsWaitE2eTest, AccelExitsOnceTheSensorExists) {
    Ctl({"present", "accel", "off"});
    auto wait = Start(kSnsWait, {"accel"});
    ASSERT_TRUE(MoreLookups(3));
    EXPECT_TRUE(wait->running());
    Ctl({"present", "accel", "on"});
    ASSERT_TRUE(wait->waitExit());
    EXPECT_EQ(0, wait->exitStatus());
    EXPECT_EQ("", wait->output());
    EXPECT_EQ("", wait->errorOutput());
}

// The standard set comes up one type at a time; proximity first with one sensor of the two it
// needs, which keeps it asked for every pass.
TEST_F(SnsWaitE2eTest, AllC18ExitsOnlyOnceEveryCountIsMet) {
    for (const char* type : {"camera_vsync", "sensor_temperature", "proximity"}) {
        Ctl({"present", type, "off"});
    }
    auto wait = Start(kSnsWait, {"all-c18"});
    ASSERT_TRUE(MoreLookups(3));

    Ctl({"present", "camera_vsync", "on"});
    Ctl({"present", "sensor_temperature", "on"});
    Ctl({"add-sensor", "proximity"});
    // Only proximity is missing now; each pass still asks for it.
    ASSERT_TRUE(MoreLookups(2));
    ASSERT_TRUE(MoreLookups(2));
    EXPECT_TRUE(wait->running());

    Ctl({"add-sensor", "proximity"});
    ASSERT_TRUE(wait->waitExit());
    EXPECT_EQ(0, wait->exitStatus());
    EXPECT_EQ("", wait->errorOutput());
}

TEST_F(SnsWaitE2eTest, SigintPrintsTheSignalAndExits255) {
    auto wait = Start(kSnsWait, {"no_such_type"});
    ASSERT_TRUE(MoreLookups(2));
    wait->kill(SIGINT);
    ASSERT_TRUE(wait->waitExit());
    EXPECT_EQ(255, wait->exitStatus());
    EXPECT_EQ("signal [2] received, exiting program\n", wait->errorOutput());
    EXPECT_EQ("", wait->output());
}

// Whether the process has a handler for |signal| (its SigCgt mask), so the signal no longer
// kills it outright.
bool CatchesSignal(pid_t pid, int signal) {
    std::string status;
    if (!android::base::ReadFileToString("/proc/" + std::to_string(pid) + "/status", &status)) {
        return false;
    }
    const size_t at = status.find("SigCgt:\t");
    if (at == std::string::npos) return false;
    const uint64_t caught = std::stoull(status.substr(at + 8), nullptr, 16);
    return (caught >> (signal - 1)) & 1;
}

// How many threads the process runs.
size_t ThreadCount(pid_t pid) {
    std::error_code error;
    std::filesystem::directory_iterator tasks("/proc/" + std::to_string(pid) + "/task", error);
    return error ? 0 : static_cast<size_t>(std::distance(tasks, {}));
}

// SIGINT while the lookup waits on the sensor core, which gives up only after seconds: the
// service is absent (the connection waits 5 s for it) or silent (a request waits 3 s for its
// response). The signal line and 255 follow within the pass; the bound below leaves a loaded
// machine room and is still well short of the waits the stop cuts off.
TEST_F(SnsWaitE2eTest, SigintStopsAWaitOnAnAbsentOrSilentSensorCore) {
    struct Case {
        const char* name;
        std::vector<std::string> control;
    };
    const Case cases[] = {{"absent", {"service", "off"}}, {"silent", {"silent", "on"}}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Ctl(c.control);
        const int lookups = Lookups();
        auto wait = Start(kSnsWait, {"accel"});
        // The handler is set before snswait starts its lookup and watcher threads. A third
        // thread shows it set also under the user-mode emulator, whose own handlers fill SigCgt
        // from the start (and which adds one thread of its own).
        ASSERT_TRUE(WaitFor([&] {
            return CatchesSignal(wait->pid(), SIGINT) && ThreadCount(wait->pid()) >= 3;
        }));
        if (std::string(c.name) == "silent") {
            // Inside the first request, whose response never comes.
            ASSERT_TRUE(WaitFor([&] { return Lookups() > lookups; }));
        }
        const auto start = std::chrono::steady_clock::now();
        wait->kill(SIGINT);
        ASSERT_TRUE(wait->waitExit()) << wait->errorOutput();
        const auto took = std::chrono::duration_cast<std::chrono::milliseconds>(
                std::chrono::steady_clock::now() - start);
        EXPECT_LT(took.count(), 2000) << wait->errorOutput() << Ctl({"status"});
        EXPECT_EQ(255, wait->exitStatus());
        EXPECT_EQ("signal [2] received, exiting program\n", wait->errorOutput());
        EXPECT_EQ("", wait->output());
        Ctl(c.control[0] == "service" ? std::vector<std::string>{"service", "on"}
                                      : std::vector<std::string>{"silent", "off"});
    }
}

TEST_F(SnsWaitE2eTest, NoArgumentPrintsTheUsageAndExits255) {
    auto wait = Run(kSnsWait, {});
    EXPECT_EQ(255, wait->exitStatus());
    EXPECT_EQ("no sensor specified\n", wait->errorOutput());
    std::ostringstream usage;
    snswait::PrintUsage(usage, kSnsWait);
    EXPECT_EQ(usage.str(), wait->output());
}

// Both tools take --help and -h as the first argument for a request for the usage: exit 0.
TEST_F(ToolsE2eTest, HelpPrintsTheUsageAndExits0) {
    std::ostringstream waitUsage, regRwUsage;
    snswait::PrintUsage(waitUsage, kSnsWait);
    snsregrw::PrintUsage(regRwUsage, kSnsRegRw);
    for (const std::string option : {"--help", "-h"}) {
        SCOPED_TRACE(option);
        for (const auto& [program, usage] : {std::make_pair(kSnsWait, waitUsage.str()),
                                             std::make_pair(kSnsRegRw, regRwUsage.str())}) {
            auto tool = Run(program, {option});
            EXPECT_EQ(0, tool->exitStatus());
            EXPECT_EQ(usage, tool->output());
            EXPECT_EQ("", tool->errorOutput());
        }
    }
    EXPECT_NE(std::string::npos, Ctl({"status"}).find("requests: 0"));
}

// The output with what varies from run to run, event message sizes and time stamps, as "N".
std::string Normalized(std::string text) {
    for (const std::string marker : {"message size: ", "(ts: "}) {
        for (size_t at = text.find(marker); at != std::string::npos;
             at = text.find(marker, at + 1)) {
            const size_t digits = at + marker.size();
            const size_t end = text.find_first_not_of("0123456789", digits);
            if (end > digits) text.replace(digits, end - digits, "N");
        }
    }
    return text;
}

TEST_F(SnsRegRwE2eTest, ReadPrintsTheRegisterResponse) {
    auto tool = Run(kSnsRegRw, {"pressure", "read", "0xd0", "1"});
    EXPECT_EQ(0, tool->exitStatus());
    EXPECT_EQ(
            "> reading 1 byte(s) from register [0xD0] on \"pressure\" sensor\n"
            " suid_cb: datatype = pressure, suids.size() = 1\n" +
                    PrintedSuid("pressure") +
                    " event_cb: message size: N\n"
                    " event [0] msgid [1100] (ts: N)\n"
                    "> read successful! (transfered 1 bytes)\n"
                    " --\n"
                    " received register read response:\n"
                    " register [0xD0] -> (hex) D0\n",
            Normalized(tool->output()));
    EXPECT_EQ("", tool->errorOutput());
}

TEST_F(SnsRegRwE2eTest, WriteLandsAndWriteConfirmReadsBack) {
    auto write = Run(kSnsRegRw, {"proximity", "write", "0xc0", "2", "1e", "e7"});
    EXPECT_EQ(
            "> writing 2 byte(s) to register [0xC0] on \"proximity\" sensor :(hex) 1E E7\n"
            " suid_cb: datatype = proximity, suids.size() = 2\n" +
                    PrintedSuid("proximity") +
                    " event_cb: message size: N\n"
                    " event [0] msgid [1100] (ts: N)\n"
                    "> write successful! (transfered 2 bytes)\n",
            Normalized(write->output()));
    EXPECT_EQ("", write->errorOutput());
    EXPECT_NE(std::string::npos, Ctl({"registers", "proximity", "0xbf", "4"}).find("BF 1E E7 C2"));

    auto confirm = Run(kSnsRegRw, {"accel", "write_confirm", "0x61", "1", "02"});
    const std::string output = confirm->output();
    EXPECT_NE(std::string::npos,
              output.find("> write successful! (transfered 1 bytes)\n --\n received register "
                          "read response:\n register [0x61] -> (hex) 02\n"))
            << output;
    auto read = Run(kSnsRegRw, {"accel", "read", "0x60", "3"});
    EXPECT_NE(std::string::npos, read->output().find(" register [0x60] -> (hex) 60 02 62\n"))
            << read->output();
}

TEST_F(SnsRegRwE2eTest, LengthOf256IsZero) {
    auto tool = Run(kSnsRegRw, {"accel", "read", "0x10", "256"});
    const std::string output = tool->output();
    EXPECT_EQ(0u, output.find("> reading 0 byte(s) from register [0x10] on \"accel\" sensor\n"))
            << output;
    EXPECT_NE(std::string::npos, output.find("> read successful! (transfered 0 bytes)\n"))
            << output;
    EXPECT_NE(std::string::npos, output.find(" register [0x10] -> (hex)\n")) << output;
}

TEST_F(SnsRegRwE2eTest, FailureStatusesArePrinted) {
    const std::pair<std::string, std::string> cases[] = {
            {"2",
             "> write failed! (transfered 0 bytes)\n> error: write buffer exceeds limit: 32\n"},
            {"3", "> write failed! (transfered 0 bytes)\n> error: bus transfer is unsuccessful\n"},
    };
    for (const auto& [status, expected] : cases) {
        Ctl({"register-status", status});
        auto tool = Run(kSnsRegRw, {"mag", "write", "0x20", "1", "ff"});
        const std::string output = tool->output();
        EXPECT_GT(output.size(), expected.size());
        EXPECT_EQ(expected, output.substr(output.size() - std::min(output.size(), expected.size())))
                << output;
        EXPECT_EQ(0, tool->exitStatus());
    }
    Ctl({"register-status", "off"});
    EXPECT_NE(std::string::npos, Ctl({"registers", "mag", "0x20", "1"}).find("[0x20]: 20"));
}

TEST_F(SnsRegRwE2eTest, UnknownSensor) {
    auto tool = Run(kSnsRegRw, {"no_such_type", "read", "0x10", "1"});
    EXPECT_EQ(0, tool->exitStatus());
    EXPECT_EQ(
            "> reading 1 byte(s) from register [0x10] on \"no_such_type\" sensor\n"
            " suid_cb: datatype = no_such_type, suids.size() = 0\n",
            tool->output());
    EXPECT_EQ("no matching sensor running on SSC\n", tool->errorOutput());
}

// Error numbers the message package does not name (it names 0 to 6) are printed all the same.
TEST_F(SnsRegRwE2eTest, ErrorEventDoesNotEndTheWait) {
    for (const std::string error : {"5", "77", "-3"}) {
        SCOPED_TRACE(error);
        Ctl({"register-error", error});
        auto tool = Run(kSnsRegRw, {"gyro", "read", "0x00", "2"});
        EXPECT_EQ("error: " + error + "\n", tool->errorOutput());
        EXPECT_NE(std::string::npos, tool->output().find(" register [0x00] -> (hex) 00 01\n"))
                << tool->output();
    }
}

// Nothing but an error event comes back: the wait ends at its bound and says so.
TEST_F(SnsRegRwE2eTest, MissingRegisterEventEndsTheWaitAtItsBound) {
    Ctl({"register-error", "1", "only"});
    auto tool = Run(kSnsRegRw, {"gyro", "read", "0x00", "2"});
    EXPECT_EQ(0, tool->exitStatus());
    EXPECT_EQ("error: 1\nno register event from the sensor within 5 s, giving up\n",
              tool->errorOutput());
    EXPECT_EQ(std::string::npos, tool->output().find("successful")) << tool->output();
}

// The sensor core dies while the tool waits for the register event: the wait ends then, not at
// its bound.
TEST_F(SnsRegRwE2eTest, LostServiceEndsTheWaitForTheRegisterEvent) {
    Ctl({"register-error", "1", "only"});
    auto tool = Start(kSnsRegRw, {"gyro", "read", "0x00", "2"});
    // The request went out and only the error event came back.
    ASSERT_TRUE(WaitFor([&] { return tool->errorOutput() == "error: 1\n"; }))
            << tool->errorOutput();
    mSimulator->kill(SIGKILL);
    ASSERT_TRUE(tool->waitExit());
    EXPECT_EQ(0, tool->exitStatus());
    // Without the lines the platform library logs about the service error.
    std::string err;
    for (const std::string& line : android::base::Split(tool->errorOutput(), "\n")) {
        if (!line.empty() && line.find(" W snsregrw: ") == std::string::npos) err += line + "\n";
    }
    EXPECT_EQ(
            "error: 1\nsensor core service lost while waiting for the register event, giving up\n",
            err);
}

TEST_F(SnsRegRwE2eTest, ArgumentErrorsPrintTheMessageAndTheUsage) {
    std::ostringstream usageText;
    snsregrw::PrintUsage(usageText, kSnsRegRw);
    std::vector<std::string> thirtyThree = {"accel", "write", "0x10", "33"};
    thirtyThree.insert(thirtyThree.end(), 33, "5a");
    const std::pair<std::vector<std::string>, std::string> cases[] = {
            {{}, "no sensor specified"},
            {{"accel"}, "no sensor operation specified"},
            {{"accel", "erase", "0x10", "1"},
             "specified sensor operation not valid, use only \"read\" ,\"write\", or "
             "\"write_confirm\""},
            {{"accel", "read"}, "no register address specified"},
            {{"accel", "read", "0X10", "1"},
             "please use \"0x\" prefix when specifying register address"},
            {{"accel", "read", "0x10"}, "no transfer length specified"},
            {{"accel", "write", "0x10", "2", "01", "02", "03"},
             "write buffer byte count does not match transfer length"},
            {thirtyThree, "write buffer is not large enough to accommodate your request"},
            {{"accel", "read", "0x10", "many"}, "stoul"},
            // Typos are not read as far as they go: no negative length (255 bytes), no address
            // 0x-5 (0xFB), no length 12 from "12abc".
            {{"accel", "read", "0x10", "-1"}, "stoul"},
            {{"accel", "read", "0x-5", "1"}, "stoul"},
            {{"accel", "read", "0x10", "12abc"}, "stoul"},
            {{"accel", "write", "0x10", "1", "-1"}, "stoul"},
    };
    for (const auto& [args, message] : cases) {
        SCOPED_TRACE(message);
        auto tool = Run(kSnsRegRw, args);
        EXPECT_EQ(0, tool->exitStatus());
        EXPECT_EQ(message + "\n", tool->errorOutput());
        EXPECT_EQ(usageText.str(), tool->output());
    }
    // Nothing reached the sensor core.
    EXPECT_NE(std::string::npos, Ctl({"status"}).find("requests: 0"));
}

}  // namespace
