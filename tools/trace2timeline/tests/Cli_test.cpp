// The program: its usage, its outputs, and what it says about a damaged trace.

#include <android-base/file.h>
#include <gtest/gtest.h>
#include <testing/ChildProcess.h>
#include <testing/TempDeviceRoot.h>

#include <nlohmann/json.hpp>

namespace {

using testing_support::ChildProcess;

const std::string kProgram = BIN_DIR "/trace2timeline";

class CliTest : public ::testing::Test {
  protected:
    // Runs the program to its end.
    std::unique_ptr<ChildProcess> run(std::vector<std::string> args) {
        args.insert(args.begin(), kProgram);
        auto child = std::make_unique<ChildProcess>(
                args, dir.path() + "/run" + std::to_string(++mRuns), ChildProcess::Streams::kApart);
        EXPECT_TRUE(child->waitExit());
        return child;
    }
    std::string file(const std::string& name) const { return dir.path() + "/" + name; }
    std::string read(const std::string& name) const {
        std::string content;
        android::base::ReadFileToString(file(name), &content);
        return content;
    }

    testing_support::TempDeviceRoot dir;

  private:
    int mRuns = 0;
};

TEST_F(CliTest, UsageAndBadArguments) {
    auto help = run({"--help"});
    EXPECT_EQ(help->exitStatus(), 0);
    EXPECT_NE(help->output().find("Usage: trace2timeline"), std::string::npos);

    const struct {
        std::vector<std::string> args;
        const char* message;
    } cases[] = {
            {{}, "name one trace file"},
            {{"a", "b", "--html", "x"}, "only one trace file"},
            {{"trace"}, "nothing to write"},
            {{"--width", "12", "--html", "x", "t"}, "--width wants 200 to 100000 pixels"},
            {{"--frobnicate", "t"}, "Usage:"},
            {{"--html", "out.html", "/nonexistent/trace"}, "cannot read /nonexistent/trace"},
    };
    for (const auto& c : cases) {
        auto child = run(c.args);
        EXPECT_EQ(child->exitStatus(), 2) << c.message;
        EXPECT_NE(child->errorOutput().find(c.message), std::string::npos) << child->errorOutput();
    }
}

TEST_F(CliTest, ADamagedTraceIsReportedByLineAndWhatCouldBeReadIsWritten) {
    ASSERT_TRUE(android::base::WriteStringToFile(
            "# tracer: nop\n"
            "a-1 (1) [000] .... 1.000000: tracing_mark_write: B|1|kept\n"
            "a-1 (1) [000] .... 1.000100: tracing_mark_write: E|1\n"
            "a-1 (1) [000] .... 1.000200: tracing_mark_write: E|1\n"
            "a-1 (1) [000] .... 1.000300: tracing_mark_write: Q|1|what\n"
            "a-1 (1) [000] .... 0.900000: tracing_mark_write: I|1|earlier\n"
            "a-1 (1) [000] .... 1.000400: tracing_mark_write: C|1|chip state|3\n"
            "a-1 (1) [000] .... 1.000450: tracing_mark_write: \x1b]0;owned\x07\x1b[2J\n"
            "a-1 (1) [000] .... 1.000500: tracing_mark_write: B|1|cu",
            file("trace")));
    auto child = run({"--json", file("out.json"), "--html", file("out.html"), file("trace")});
    EXPECT_EQ(child->exitStatus(), 1);
    const std::string errors = child->errorOutput();
    const std::string trace = file("trace");
    for (const std::string& expected :
         {trace + ":4: an end on thread a-1 with no section begun; it is left out",
          trace + ":5: unknown marker \"Q\"; the line is left out",
          trace + ":6: the time goes backwards on thread a-1, from 1.000200 s to 0.900000 s",
          trace + ":8: not an event marker: \"\\x1b]0;owned\\x07\\x1b[2J\"",
          trace + ":9: the trace ends in the middle of this line"}) {
        EXPECT_NE(errors.find(expected), std::string::npos) << expected << "\n" << errors;
    }
    // The terminal sees no escape sequence of the trace's.
    EXPECT_EQ(errors.find('\x1b'), std::string::npos);
    EXPECT_EQ(errors.find('\x07'), std::string::npos);
    EXPECT_NE(child->output().find("wrote " + file("out.html")), std::string::npos);

    const auto json = nlohmann::json::parse(read("out.json"));
    std::vector<std::string> names;
    for (const auto& event : json["traceEvents"]) {
        if (event["ph"] != "M") names.push_back(event["name"]);
    }
    EXPECT_EQ(names, (std::vector<std::string>{"kept", "chip state"}));
    const std::string page = read("out.html");
    EXPECT_NE(page.find("\"label\":\"chip state\""), std::string::npos);
    EXPECT_NE(page.find("line 5: unknown marker"), std::string::npos);
}

TEST_F(CliTest, AGoodTraceFromStandardInputExitsZero) {
    ASSERT_TRUE(android::base::WriteStringToFile(
            "a-1 (1) [000] .... 1.000000: tracing_mark_write: I|1|only\n", file("trace")));
    auto shell = std::make_unique<ChildProcess>(
            std::vector<std::string>{
                    "/bin/sh", "-c",
                    kProgram + " --json " + file("in.json") + " - <" + file("trace")},
            dir.path() + "/shell", ChildProcess::Streams::kApart);
    ASSERT_TRUE(shell->waitExit());
    EXPECT_EQ(shell->exitStatus(), 0) << shell->errorOutput();
    EXPECT_EQ(shell->errorOutput(), "");
    EXPECT_NE(read("in.json").find("\"only\""), std::string::npos);
}

}  // namespace
