// Files and firmware through the programs: nimboctl fills shared-memory buffers from host files,
// nimbomanagerd hands them to the chip, and nimbo_sim shows what arrived.

#include <android-base/file.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <testing/ChildProcess.h>
#include <testing/TempDeviceRoot.h>
#include <testing/WaitFor.h>
#include <vendor/vantor_vellumix/1.0/IManagerService.h>

#include <memory>
#include <random>
#include <string>
#include <vector>

using testing_support::ChildProcess;
using testing_support::WaitFor;
using vendor::vantor_vellumix::V1_0::IManagerService;

namespace {

constexpr std::chrono::seconds kTimeout(15);

class FilesEndToEndTest : public ::testing::Test {
  protected:
    // Runs a program to its end; its exit status, and its output in |output|.
    int run(std::vector<std::string> args, std::string* output = nullptr) {
        ChildProcess p(args, root.path() + "/run.log");
        int status = 0;
        if (!p.waitExit(kTimeout, &status) || !WIFEXITED(status)) return -1;
        if (output != nullptr) *output = p.log();
        return WEXITSTATUS(status);
    }
    int ctl(std::vector<std::string> words, std::string* output = nullptr) {
        words.insert(words.begin(), {BIN_DIR "/nimbo_sim", "ctl"});
        return run(words, output);
    }
    int nimboctl(std::vector<std::string> words, std::string* output = nullptr) {
        words.insert(words.begin(), BIN_DIR "/nimboctl");
        return run(words, output);
    }
    void startServing(const std::string& version) {
        sim = std::make_unique<ChildProcess>(
                std::vector<std::string>{BIN_DIR "/nimbo_sim", "--transition-ms", "0",
                                         "--fw-version", version},
                root.path() + "/sim.log");
        ASSERT_TRUE(WaitFor([&] { return ctl({"status"}) == 0; }, kTimeout)) << sim->log();
        daemon = std::make_unique<ChildProcess>(std::vector<std::string>{BIN_DIR "/nimbomanagerd"},
                                                root.path() + "/daemon.log");
        ASSERT_TRUE(WaitFor([&] { return IManagerService::tryGetService() != nullptr; }, kTimeout))
                << daemon->log();
    }
    std::string path(const std::string& name) { return root.path() + "/" + name; }

    testing_support::TempDeviceRoot root;
    std::unique_ptr<ChildProcess> sim;
    std::unique_ptr<ChildProcess> daemon;
};

TEST_F(FilesEndToEndTest, PushReadBackDeleteAndUpdateFirmware) {
    startServing("NIMBO-SIM-VER-01.042.007");

    // A file of 256 KiB and a few bytes, every byte random (small enough for the chip to answer
    // within the 200 ms on a busy machine with sanitizers).
    std::string content(256 * 1024 + 17, '\0');
    std::mt19937 random(7);
    for (char& c : content) c = static_cast<char>(random());
    ASSERT_TRUE(android::base::WriteStringToFile(content, path("in.bin")));
    ASSERT_TRUE(android::base::WriteStringToFile("small", path("small.txt")));
    std::string out;
    ASSERT_EQ(nimboctl({"push", "5", path("in.bin"), "/data/cam/in.bin", path("small.txt"),
                        "/data/small.txt"},
                       &out),
              0)
            << out << daemon->log();
    EXPECT_NE(out.find("push 2 file(s): OK"), std::string::npos) << out;

    ASSERT_EQ(ctl({"file-get", "/data/cam/in.bin", path("out.bin")}, &out), 0) << out;
    std::string back;
    ASSERT_TRUE(android::base::ReadFileToString(path("out.bin"), &back));
    EXPECT_TRUE(back == content) << "read back " << back.size() << " bytes";

    ASSERT_EQ(nimboctl({"rm", "5", "/data/cam"}, &out), 0) << out;
    ASSERT_EQ(ctl({"files"}, &out), 0);
    EXPECT_EQ(out, "/data/small.txt 5\n");
    // Nothing left there: DELETE_PATH_FAILED (15), not the chip's own 12 (NIMBO_FATAL).
    EXPECT_EQ(nimboctl({"rm", "5", "/data/cam"}, &out), 1);
    EXPECT_NE(out.find("rm /data/cam: DELETE_PATH_FAILED"), std::string::npos) << out;
    // A client's mistakes are refused before the daemon is asked.
    EXPECT_EQ(nimboctl({"push", "5", path("missing"), "/x"}, &out), 1);
    EXPECT_NE(out.find("missing"), std::string::npos) << out;
    EXPECT_EQ(nimboctl({"push", "5", path("in.bin")}), 2);

    // An image whose first slot begins with the new version.
    const std::string image = "NIMBO-SIM-VER-01.042.008\n" + content.substr(0, 100000);
    ASSERT_TRUE(android::base::WriteStringToFile(image, path("fw.img")));
    ASSERT_EQ(nimboctl({"update-firmware", path("fw.img"), "0:0:" + std::to_string(image.size()),
                        "3:4096:512"},
                       &out),
              0)
            << out << daemon->log();
    ASSERT_EQ(ctl({"status"}, &out), 0);
    EXPECT_NE(out.find("fw-version: NIMBO-SIM-VER-01.042.008\n"), std::string::npos) << out;
    EXPECT_NE(out.find("state: suspend"), std::string::npos) << out;
    ASSERT_EQ(ctl({"update"}, &out), 0);
    EXPECT_NE(out.find("slot 1: type 3 offset 4096 size 512"), std::string::npos) << out;
}

// New firmware waits for a power cycle that brings the chip up, and for nothing else: a fatal
// restart runs it (no further restart at the next last stop), and an immediate restart that fails
// leaves it waiting, with an error, until the last service's stop cycles the chip.
TEST_F(FilesEndToEndTest, FirmwareStaysPendingUntilAPowerCycleBringsTheChipUp) {
    startServing("NIMBO-SIM-VER-01.042.007");
    auto dumpSays = [&](const std::string& line) {
        std::string out;
        return nimboctl({"dump"}, &out) == 0 && out.find(line + "\n") != std::string::npos;
    };
    auto version = [&] {
        std::string out;
        ctl({"status"}, &out);
        const size_t at = out.find("fw-version: ");
        return at == std::string::npos ? out : out.substr(at + 12, out.find('\n', at) - at - 12);
    };
    auto writeImage = [&](const std::string& name, const std::string& v) {
        const std::string image = v + "\n" + std::string(4096, 'f');
        EXPECT_TRUE(android::base::WriteStringToFile(image, path(name)));
        return std::vector<std::string>{"update-firmware", path(name),
                                        "0:0:" + std::to_string(image.size())};
    };
    const char* kReboot = "Make updated firmware effective by rebooting Nimbo.";
    auto reboots = [&] {
        const std::string log = daemon->log();
        size_t n = 0;
        for (size_t at = 0; (at = log.find(kReboot, at)) != std::string::npos; ++at) ++n;
        return n;
    };
    std::string out;

    // A fatal restart while the update waits for a running service.
    auto client = std::make_unique<ChildProcess>(
            std::vector<std::string>{BIN_DIR "/nimboctl", "start", "5"}, path("client.log"));
    ASSERT_TRUE(client->waitForLog("service 5: started", kTimeout)) << client->log();
    ASSERT_EQ(nimboctl(writeImage("fw8.img", "NIMBO-SIM-VER-01.042.008"), &out), 0) << out;
    EXPECT_TRUE(dumpSays("firmware update pending: yes"));
    EXPECT_EQ(version(), "NIMBO-SIM-VER-01.042.007");
    ASSERT_EQ(ctl({"event", "1"}), 0);
    ASSERT_TRUE(client->waitExit(kTimeout));
    EXPECT_TRUE(WaitFor([&] { return version() == "NIMBO-SIM-VER-01.042.008"; }, kTimeout));
    EXPECT_TRUE(WaitFor([&] { return dumpSays("firmware update pending: no"); }, kTimeout))
            << daemon->log();
    // The next last stop has nothing to bring in.
    auto next = std::make_unique<ChildProcess>(
            std::vector<std::string>{BIN_DIR "/nimboctl", "start", "6"}, path("next.log"));
    ASSERT_TRUE(next->waitForLog("service 6: started", kTimeout)) << next->log();
    ASSERT_EQ(nimboctl({"stop", "6"}), 0);
    ASSERT_TRUE(next->waitExit(kTimeout)) << next->log();
    EXPECT_TRUE(dumpSays("chip: SUSPEND"));  // the dump waits for the stop's re-evaluation
    EXPECT_EQ(reboots(), 0u) << daemon->log();

    // Immediate restarts that fail: power-off and power-on refused (EIO twice), or the power-off
    // refused, so that the power-on only resumes the chip (once). A resume is no power cycle
    // either; the last stop is one.
    const struct {
        const char* failures;
        const char* version;
    } failed[] = {{"2", "NIMBO-SIM-VER-01.042.009"}, {"1", "NIMBO-SIM-VER-01.042.010"}};
    std::string running = "NIMBO-SIM-VER-01.042.008";
    size_t errors = 0;
    for (const auto& f : failed) {
        SCOPED_TRACE(std::string("EIO ") + f.failures);
        ASSERT_EQ(ctl({"fail", "set-state", "EIO", f.failures}), 0);
        ASSERT_EQ(nimboctl(writeImage("fw.img", f.version), &out), 0) << out;
        const std::string log = daemon->log();
        size_t n = 0;
        const std::string kKept =
                "updateFirmware: Nimbo was not restarted; the updated firmware stays pending";
        for (size_t at = 0; (at = log.find(kKept, at)) != std::string::npos; ++at) ++n;
        EXPECT_EQ(n, ++errors) << log;
        EXPECT_TRUE(dumpSays("firmware update pending: yes"));
        EXPECT_EQ(version(), running);
        auto last = std::make_unique<ChildProcess>(
                std::vector<std::string>{BIN_DIR "/nimboctl", "start", "7"},
                path(std::string("last") + f.failures + ".log"));
        ASSERT_TRUE(last->waitForLog("service 7: started", kTimeout)) << last->log();
        EXPECT_EQ(version(), running);
        ASSERT_EQ(nimboctl({"stop", "7"}), 0);
        ASSERT_TRUE(last->waitExit(kTimeout)) << last->log();
        EXPECT_TRUE(dumpSays("firmware update pending: no")) << daemon->log();
        running = f.version;
        EXPECT_EQ(version(), running);
    }
    // Each failed restart's update, then the last stop that ran it.
    EXPECT_EQ(reboots(), 4u);
}

// What is not a regular file is refused before the manager is even looked up, with a message that
// names it: a FIFO (whose open would wait for a writer), a device, a folder, a missing file.
TEST_F(FilesEndToEndTest, FileThatIsNotARegularFileIsRefusedBeforeAnyCall) {
    ASSERT_EQ(0, mkfifo(path("fifo").c_str(), 0600));
    ASSERT_EQ(0, mkdir(path("folder").c_str(), 0700));
    ASSERT_TRUE(android::base::WriteStringToFile("x", path("good")));
    struct Case {
        std::vector<std::string> words;
        std::string message;
    };
    const Case cases[] = {
            {{"push", "5", path("fifo"), "/data/x"},
             "push: " + path("fifo") + ": not a regular file"},
            {{"push", "5", path("good"), "/data/x", "/dev/null", "/data/y"},
             "push: /dev/null: not a regular file"},
            {{"push", "5", path("folder"), "/data/x"},
             "push: " + path("folder") + ": not a regular file"},
            {{"push", "5", path("missing"), "/data/x"},
             "push: " + path("missing") + ": No such file or directory"},
            {{"update-firmware", path("fifo")},
             "update-firmware: " + path("fifo") + ": not a regular file"},
    };
    // No manager runs: a command that got as far as looking for one would exit 3.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message);
        std::string out;
        std::vector<std::string> words{"--timeout", "5"};
        words.insert(words.end(), c.words.begin(), c.words.end());
        EXPECT_EQ(nimboctl(words, &out), 1) << out;
        EXPECT_EQ(out, c.message + "\n");
    }
}

}  // namespace
