// End to end: nimbo_power_test against the nimbo_sim program in a fresh device root.

#include <android-base/file.h>
#include <android-base/strings.h>
#include <android-base/unique_fd.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <vector>

#include "testing/TempDeviceRoot.h"
#include "testing/WaitFor.h"

namespace {

using testing_support::TempDeviceRoot;
using testing_support::WaitFor;

struct Result {
    int status = -1;  // exit status, or -1 when it did not exit normally
    std::string out;
    std::string err;
};

// Starts |argv| with |env| added to the environment, its output going to files in |scratch|.
pid_t StartProgram(const std::vector<std::string>& argv, const std::vector<std::string>& env,
                   const std::string& scratch) {
    const std::string outPath = scratch + "/out.txt";
    const std::string errPath = scratch + "/err.txt";
    pid_t pid = fork();
    if (pid == 0) {
        int out = open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        int err = open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        dup2(out, 1);
        dup2(err, 2);
        for (const std::string& e : env) putenv(const_cast<char*>(e.c_str()));
        std::vector<char*> args;
        for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
        args.push_back(nullptr);
        execv(args[0], args.data());
        _exit(127);
    }
    return pid;
}

// Waits for |pid|, killing it when it has not ended within |deadline| (a scenario that hangs or
// a count taken wrong fails the case instead of holding it), and collects its output.
Result FinishProgram(pid_t pid, const std::string& scratch,
                     std::chrono::seconds deadline = std::chrono::seconds(60)) {
    Result result;
    int status = 0;
    pid_t ended = 0;
    if (!WaitFor([&] { return (ended = waitpid(pid, &status, WNOHANG)) != 0; }, deadline,
                 std::chrono::milliseconds(5))) {
        kill(pid, SIGKILL);
        ended = waitpid(pid, &status, 0);
    }
    if (pid > 0 && ended == pid && WIFEXITED(status)) {
        result.status = WEXITSTATUS(status);
    }
    android::base::ReadFileToString(scratch + "/out.txt", &result.out);
    android::base::ReadFileToString(scratch + "/err.txt", &result.err);
    return result;
}

// Runs |argv| with |env| added to the environment; waits for it and collects its output.
Result RunProgram(const std::vector<std::string>& argv, const std::vector<std::string>& env,
                  const std::string& scratch) {
    return FinishProgram(StartProgram(argv, env, scratch), scratch);
}

// True when |log| has a line from |tag| at info severity ending in |message|.
bool HasInfoLine(const std::string& log, const std::string& tag, const std::string& message) {
    for (const std::string& line : android::base::Split(log, "\n")) {
        // "MM-DD HH:MM:SS.mmm  PID  TID I TAG: MESSAGE", the tag padded to 8 characters.
        const std::string prefix = " I " + tag;
        const size_t at = line.find(prefix);
        if (at != std::string::npos &&
            line.find_first_not_of(' ', at + prefix.size()) == line.size() - message.size() - 2 &&
            android::base::EndsWith(line, ": " + message)) {
            return true;
        }
    }
    return false;
}

class NimboPowerTestE2e : public ::testing::Test {
  protected:
    void SetUp() override {
        mSimPid = fork();
        if (mSimPid == 0) {
            int null = open("/dev/null", O_WRONLY);
            dup2(null, 2);
            // The chip's default timings: tens of milliseconds per transition, boot slower.
            execl(BIN_DIR "/nimbo_sim", "nimbo_sim", nullptr);
            _exit(127);
        }
        ASSERT_GT(mSimPid, 0);
        ASSERT_TRUE(WaitFor([&] { return ctl({"status"}).status == 0; }))
                << "nimbo_sim did not come up";
    }

    void TearDown() override {
        if (mSimPid > 0) {
            kill(mSimPid, SIGTERM);
            int status = 0;
            waitpid(mSimPid, &status, 0);
            EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
        }
    }

    Result ctl(std::vector<std::string> words) {
        words.insert(words.begin(), {BIN_DIR "/nimbo_sim", "ctl"});
        return RunProgram(words, {}, mRoot.path());
    }

    std::vector<std::string> exerciserArgv(const std::vector<std::string>& args) {
        std::vector<std::string> argv = {BIN_DIR "/nimbo_power_test"};
        argv.insert(argv.end(), args.begin(), args.end());
        return argv;
    }
    Result exerciser(const std::vector<std::string>& args,
                     const std::vector<std::string>& env = {}) {
        return RunProgram(exerciserArgv(args), env, mRoot.path());
    }
    // Whether the stress scenario, started with |args|, goes past |iteration|: it is stopped once
    // it has, rather than left to run its 100000 cycles.
    bool stressGoesPast(const std::vector<std::string>& args, int iteration) {
        pid_t pid = StartProgram(exerciserArgv(args), {}, mRoot.path());
        const std::string line = ": Suspend iteration #" + std::to_string(iteration + 1) + "\n";
        bool past = WaitFor([&] {
            std::string err;
            android::base::ReadFileToString(mRoot.path() + "/err.txt", &err);
            return err.find(line) != std::string::npos;
        });
        kill(pid, SIGKILL);
        FinishProgram(pid, mRoot.path());
        return past;
    }

    TempDeviceRoot mRoot;
    pid_t mSimPid = -1;
};

TEST_F(NimboPowerTestE2e, EveryEnabledScenarioPasses) {
    Result r = exerciser({});
    EXPECT_EQ(r.status, 0) << r.out;
    EXPECT_NE(r.out.find("[  PASSED  ] 17 tests."), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("1 DISABLED TEST"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("*** nimbo_power_test: intentionally delaying 3 seconds, please wait\n"),
              std::string::npos);
    EXPECT_TRUE(HasInfoLine(r.err, "nimbo_power_test", "Opening NimboPowerKite"));
    EXPECT_TRUE(HasInfoLine(r.err, "nimbo_power_test", "Standby iteration #10"));
    EXPECT_TRUE(HasInfoLine(r.err, "nimbo_power_test", "Closing NimboPowerKite"));
}

TEST_F(NimboPowerTestE2e, StressScenarioRunsTheGivenIterations) {
    const std::vector<std::string> disabled = {"GTEST_ALSO_RUN_DISABLED_TESTS=1",
                                               "GTEST_FILTER=NimboPowerTest.DISABLED_*"};
    Result r = exerciser({"5"}, disabled);
    EXPECT_EQ(r.status, 0) << r.out;
    EXPECT_TRUE(HasInfoLine(r.err, "nimbo_power_test", "Suspend iteration #5")) << r.err;
    EXPECT_EQ(r.err.find("Suspend iteration #6"), std::string::npos);
    EXPECT_NE(r.out.find("[  PASSED  ] 1 test."), std::string::npos) << r.out;

    // The framework's flags are taken first, whatever their place: the one argument left is the
    // count.
    r = exerciser(
            {"--gtest_also_run_disabled_tests", "2", "--gtest_filter=NimboPowerTest.DISABLED_*"});
    EXPECT_EQ(r.status, 0) << r.out;
    EXPECT_TRUE(HasInfoLine(r.err, "nimbo_power_test", "Suspend iteration #2")) << r.err;
    EXPECT_EQ(r.err.find("Suspend iteration #3"), std::string::npos);
}

TEST_F(NimboPowerTestE2e, ACountThatIsNoWholePositiveNumberIsRefused) {
    for (const char* count : {"0", "none", "-3", "7x"}) {
        Result r = exerciser({"--gtest_also_run_disabled_tests",
                              "--gtest_filter=NimboPowerTest.DISABLED_*", count});
        EXPECT_EQ(r.status, 2) << count << "\n" << r.out;
        EXPECT_NE(r.err.find(std::string("nimbo_power_test: bad ITERATIONS '") + count + "'"),
                  std::string::npos)
                << r.err;
        EXPECT_NE(r.err.find("usage: nimbo_power_test"), std::string::npos) << r.err;
        // Nothing ran: the chip was never powered.
        EXPECT_EQ(r.out.find("[ RUN      ]"), std::string::npos) << count << "\n" << r.out;
        EXPECT_EQ(r.err.find("[TIME_LOGGER] powerOn"), std::string::npos) << count;
    }
}

TEST_F(NimboPowerTestE2e, NoCountOrSeveralRunTheDefaultCount) {
    const std::vector<std::string> flags = {"--gtest_also_run_disabled_tests",
                                            "--gtest_filter=NimboPowerTest.DISABLED_*"};
    // No count: the stress scenario goes on past any small count (its default is 100000).
    EXPECT_TRUE(stressGoesPast(flags, 3));
    // Two arguments are not a count either; it goes on past both of them.
    std::vector<std::string> two = flags;
    two.insert(two.end(), {"2", "3"});
    EXPECT_TRUE(stressGoesPast(two, 3));
}

TEST_F(NimboPowerTestE2e, InjectedFaultsFailTheirSteps) {
    // The power-on of the first scenario fails; the scenario goes on to its power-off.
    ASSERT_EQ(ctl({"fail", "set-state", "EIO"}).status, 0);
    Result r = exerciser({}, {"GTEST_FILTER=NimboPowerTest.TestOnOff"});
    EXPECT_EQ(r.status, 1) << r.out;
    EXPECT_NE(r.out.find("ePower->powerOn()\n    Which is: -5"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("[  FAILED  ] NimboPowerTest.TestOnOff"), std::string::npos);
    EXPECT_NE(r.err.find("failed to power on: Input/output error"), std::string::npos);

    // A clock reply carrying an error fails the first switch only.
    ASSERT_EQ(ctl({"clock-fault", "error", "13"}).status, 0);
    r = exerciser({}, {"GTEST_FILTER=NimboPowerTest.TestSetClocks"});
    EXPECT_EQ(r.status, 1) << r.out;
    EXPECT_NE(r.out.find("ePower->powerOn()\n    Which is: -11"), std::string::npos) << r.out;
    EXPECT_NE(r.err.find("clockResponseHandler: failed to switch clock (13)"), std::string::npos);

    // Without the state device no scenario could open its controller: the program says so once,
    // naming the path it looked for, and runs none.
    ASSERT_EQ(ctl({"present", "off"}).status, 0);
    r = exerciser({});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "nimbo_power_test: no coprocessor: " + mRoot.resolve("/dev/kpx_sm") +
                             " does not exist\n");
    EXPECT_EQ(r.out.find("[ RUN      ]"), std::string::npos) << r.out;
}

}  // namespace
