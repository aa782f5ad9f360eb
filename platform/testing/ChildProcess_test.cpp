#include "testing/ChildProcess.h"

#include <android-base/file.h>
#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "testing/TempDeviceRoot.h"
#include "testing/WaitFor.h"

namespace testing_support {
namespace {

using Streams = ChildProcess::Streams;
using Group = ChildProcess::Group;

class ChildProcessTest : public ::testing::Test {
  protected:
    std::vector<std::string> shell(const std::string& script) const {
        return {"/bin/sh", "-c", script};
    }
    std::string path(const std::string& name) const { return root.path() + "/" + name; }

    TempDeviceRoot root;
};

TEST_F(ChildProcessTest, OutputsTogetherInTheirOrderOrApart) {
    const std::string script = "echo one; echo two >&2; echo three; exit 3";
    ChildProcess together(shell(script), path("together.log"));
    ASSERT_TRUE(together.waitExit());
    EXPECT_EQ(together.exitStatus(), 3);
    EXPECT_EQ(together.log(), "one\ntwo\nthree\n");

    ChildProcess apart(shell(script), path("apart"), Streams::kApart);
    int status = 0;
    ASSERT_TRUE(apart.waitExit(std::chrono::seconds(20), &status));
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 3) << status;
    EXPECT_EQ(apart.output(), "one\nthree\n");
    EXPECT_EQ(apart.errorOutput(), "two\n");
    EXPECT_EQ(apart.log(), "one\nthree\ntwo\n");
}

TEST_F(ChildProcessTest, ProcessGroupItsOwnOrTheTests) {
    ChildProcess own(shell("exec sleep 100"), path("own.log"));
    ChildProcess caller(shell("exec sleep 100"), path("caller.log"), Streams::kTogether,
                        Group::kCaller);
    ASSERT_GT(own.pid(), 0);
    ASSERT_GT(caller.pid(), 0);
    EXPECT_EQ(getpgid(own.pid()), own.pid());
    EXPECT_EQ(getpgid(caller.pid()), getpgrp());
}

TEST_F(ChildProcessTest, DiesWithTheProcessThatStartedIt) {
    // A process of the test's starts a child and is killed; the grandchild must not outlive it.
    const std::string pidFile = path("grandchild.pid");
    const pid_t middle = fork();
    ASSERT_GE(middle, 0);
    if (middle == 0) {
        ChildProcess grandchild({"/bin/sh", "-c", "echo $$ >" + pidFile + "; exec sleep 100"},
                                path("grandchild.log"));
        pause();
        _exit(0);
    }
    std::string text;
    ASSERT_TRUE(WaitFor([&] {
        return android::base::ReadFileToString(pidFile, &text) && text.find('\n') != text.npos;
    }));
    const pid_t grandchild = std::stoi(text);
    kill(middle, SIGKILL);
    ASSERT_EQ(waitpid(middle, nullptr, 0), middle);
    // Once killed it is a zombie of init or of a subreaper, no longer a running sleep.
    EXPECT_TRUE(WaitFor([&] {
        std::string stat;
        return !android::base::ReadFileToString("/proc/" + std::to_string(grandchild) + "/stat",
                                                &stat) ||
               stat.find(") Z") != std::string::npos;
    }));
}

TEST_F(ChildProcessTest, KillEndsItAndAProgramThatCannotStartFailsTheTest) {
    ChildProcess sleeper(shell("exec sleep 100"), path("sleeper.log"));
    EXPECT_TRUE(sleeper.running());
    sleeper.kill(SIGTERM);
    ASSERT_TRUE(sleeper.waitExit());
    EXPECT_FALSE(sleeper.running());
    EXPECT_EQ(sleeper.exitStatus(), -1);  // ended by a signal

    ::testing::TestPartResultArray failures;
    {
        ::testing::ScopedFakeTestPartResultReporter reporter(
                ::testing::ScopedFakeTestPartResultReporter::INTERCEPT_ONLY_CURRENT_THREAD,
                &failures);
        ChildProcess missing({path("missing")}, path("missing.log"));
        EXPECT_FALSE(missing.running());
        EXPECT_EQ(missing.exitStatus(), 127);
    }
    ASSERT_EQ(failures.size(), 1);
    EXPECT_NE(std::string(failures.GetTestPartResult(0).message()).find("cannot start"),
              std::string::npos)
            << failures.GetTestPartResult(0).message();
}

}  // namespace
}  // namespace testing_support
