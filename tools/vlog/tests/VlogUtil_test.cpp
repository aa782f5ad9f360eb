// Formatting, prefix, names and ids; the C program and the IMS data daemon's file name.

#include <pthread.h>
#include <sys/syscall.h>

#include <thread>

#include "VlogTestSupport.h"

namespace vlog_test {
namespace {

using testing_support::ScopedLogCapture;

// Runs |argv| (argv[0] is the name the program sees) with |path| as the executable; returns its
// exit status, or -1.
int RunProgram(const std::string& path, const std::vector<std::string>& args) {
    std::vector<char*> argv;
    for (const std::string& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
    argv.push_back(nullptr);
    pid_t pid = fork();
    if (pid == 0) {
        execv(path.c_str(), argv.data());
        _exit(127);
    }
    int status = 0;
    if (pid < 0 || waitpid(pid, &status, 0) != pid) return -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// One side's formatting functions, so both are checked by one table.
struct FormatSide {
    const char* name;
    void (*setFormat)(const char*);
    void (*format)(int size, const char* argument);
    char* (*buffer)();
    char* (*getFormat)();
};

const FormatSide kSides[] = {
        {"C", [](const char* f) { vantor_set_vlog_fmt(f); },
         [](int size, const char* a) { vantor_format_msg(size, a); },
         [] { return vantor_get_vlog_buffer(); }, [] { return vantor_get_vlog_fmt(); }},
        {"class", [](const char* f) { Vlog::getInstance()->vantor_set_vlog_fmt(f); },
         [](int size, const char* a) { Vlog::getInstance()->vantor_format_msg(size, a); },
         [] { return Vlog::getInstance()->vantor_get_vlog_buffer(); },
         [] { return Vlog::getInstance()->vantor_get_vlog_fmt(); }},
};

TEST(VlogFormatTest, FormatMsgHonoursSizeAndBuffer) {
    InFreshProcess([] {
        const std::string argument(2000, 'x');
        const struct {
            int size;
            size_t length;  // of the result; SIZE_MAX: buffer left alone
        } cases[] = {{-1, SIZE_MAX}, {0, SIZE_MAX}, {1, 0},     {10, 9},
                     {512, 511},     {513, 511},    {4096, 511}};
        for (const FormatSide& side : kSides) {
            side.setFormat("<%s>");
            for (const auto& c : cases) {
                strcpy(side.buffer(), "unchanged");
                side.format(c.size, argument.c_str());
                if (c.length == SIZE_MAX) {
                    EXPECT_STREQ(side.buffer(), "unchanged") << side.name << " " << c.size;
                } else {
                    EXPECT_EQ(strlen(side.buffer()), c.length) << side.name << " " << c.size;
                    EXPECT_EQ(std::string(side.buffer()),
                              ("<" + argument + ">").substr(0, c.length));
                }
            }
        }
    });
}

TEST(VlogFormatTest, FormatStringsAreCappedAndPerThread) {
    InFreshProcess([] {
        const std::string longFormat(600, 'f');
        for (const FormatSide& side : kSides) {
            side.setFormat(longFormat.c_str());
            EXPECT_EQ(std::string(side.getFormat()), longFormat.substr(0, 511)) << side.name;
            side.setFormat(nullptr);
            EXPECT_EQ(strlen(side.getFormat()), 511u) << side.name << ": null is ignored";
            side.format(VANTOR_VLOG_BUF_SIZE, "");
            std::thread other([&] {
                EXPECT_STREQ(side.getFormat(), "") << side.name;
                EXPECT_STREQ(side.buffer(), "") << side.name;
                side.setFormat("other %s");
                side.format(VANTOR_VLOG_BUF_SIZE, "thread");
                EXPECT_STREQ(side.buffer(), "other thread");
            });
            other.join();
            EXPECT_EQ(std::string(side.buffer()), longFormat.substr(0, 511)) << side.name;
        }
        // An empty format is ignored by the class and taken by the C side.
        Vlog::getInstance()->vantor_set_vlog_fmt("");
        EXPECT_EQ(strlen(Vlog::getInstance()->vantor_get_vlog_fmt()), 511u);
        vantor_set_vlog_fmt("");
        EXPECT_STREQ(vantor_get_vlog_fmt(), "");
    });
}

TEST(VlogNamesTest, PrefixIsStoredNotCopied) {
    InFreshProcess([] {
        ScopedLogCapture capture;
        EXPECT_STREQ(vantor_getPrefix(), "");
        vantor_setPrefix(nullptr);
        EXPECT_TRUE(HasRadioRecord(capture, ANDROID_LOG_ERROR, "VLOG-LC",
                                   R"(\[vantor_setPrefix:\d+\]: Prefix is NULL)"));
        Vlog* vlog = Vlog::getInstance();
        vlog->vantor_setPrefix(nullptr);
        EXPECT_TRUE(HasRadioRecord(capture, ANDROID_LOG_ERROR, "VLOG-LCPP",
                                   R"(\[vantor_setPrefix:\d+\]: Prefix is NULL)"));
        static const char kPrefix[] = "RIL0";
        vlog->vantor_setPrefix(kPrefix);
        EXPECT_EQ(gprefix, kPrefix);
        EXPECT_EQ(vlog->vantor_getPrefix(), kPrefix);
        EXPECT_EQ(vantor_getPrefix(), kPrefix);
        EXPECT_TRUE(HasRadioRecord(capture, ANDROID_LOG_INFO, "VLOG-LCPP",
                                   R"(\[Vlog\.cpp:\d+\] vantor_setPrefix : exit)"));
        EXPECT_TRUE(HasRadioRecord(capture, ANDROID_LOG_INFO, "VLOG-LC",
                                   R"(\[vantor_vlog\.cpp:\d+\] vantor_setPrefix : enter)"));
    });
}

TEST(VlogNamesTest, ThreadNamesAndIdsArePerThread) {
    InFreshProcess([] {
        Vlog* vlog = Vlog::getInstance();
        EXPECT_EQ(vantor_get_pid(), -1);
        EXPECT_EQ(vlog->vantor_get_tid(), -1);
        vantor_set_pid_tid();
        vlog->vantor_set_pid_tid();
        const long mainTid = syscall(SYS_gettid);
        EXPECT_EQ(vantor_get_pid(), getpid());
        EXPECT_EQ(vlog->vantor_get_pid(), getpid());
        EXPECT_EQ(vantor_get_tid(), mainTid);
        EXPECT_EQ(vlog->vantor_get_tid(), mainTid);
        std::thread worker([&] {
            pthread_setname_np(pthread_self(), "vlog-worker");
            EXPECT_STREQ(vantor_get_thread_name(), "vlog-worker");
            EXPECT_STREQ(vlog->vantor_get_thread_name(), "vlog-worker");
            vantor_set_pid_tid();
            EXPECT_EQ(vantor_get_pid(), getpid());
            EXPECT_EQ(vantor_get_tid(), syscall(SYS_gettid));
            EXPECT_NE(vantor_get_tid(), mainTid);
            EXPECT_EQ(vlog->vantor_get_tid(), -1) << "each side caches its own";
        });
        worker.join();
        // A name once read stays, as the cache it is: a rename after the first read does not
        // show, on either side.
        // (The name is the kernel's for the thread: the program's, or the emulator's under
        // one.)
        char kernelName[16] = {};
        ASSERT_EQ(pthread_getname_np(pthread_self(), kernelName, sizeof(kernelName)), 0);
        const std::string first = vantor_get_thread_name();
        const std::string firstClass = vlog->vantor_get_thread_name();
        EXPECT_EQ(first, kernelName);
        EXPECT_EQ(firstClass, kernelName);
        ASSERT_EQ(pthread_setname_np(pthread_self(), "renamed"), 0);
        EXPECT_EQ(std::string(vantor_get_thread_name()), first);
        EXPECT_EQ(std::string(vlog->vantor_get_thread_name()), firstClass);

        // A forked child starts with its own ids, not its parent's.
        pid_t child = fork();
        if (child == 0) {
            vantor_set_pid_tid();
            _exit(vantor_get_pid() == getpid() && vantor_get_tid() == getpid() ? 0 : 1);
        }
        int status = 0;
        ASSERT_EQ(waitpid(child, &status, 0), child);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    });
}

TEST(VlogNamesTest, GetFilenameOutsideImsDataDaemonLeavesArgumentAlone) {
    InFreshProcess([] {
        ScopedLogCapture capture;
        char sentinel[] = "untouched";
        char* out = sentinel;
        EXPECT_EQ(vantor_get_filename(&out), 0);
        EXPECT_EQ(out, sentinel);
        EXPECT_STREQ(sentinel, "untouched");
        EXPECT_STREQ(vantor_get_process_name(), "vlog_test");
        EXPECT_STREQ(process_name, "vlog_test");
        EXPECT_TRUE(HasRadioRecord(capture, ANDROID_LOG_ERROR, "VLOG-LC",
                                   R"(\[vantor_get_filename:\d+\]: return \[0\])"))
                << capture.dump();
        EXPECT_TRUE(
                HasRadioRecord(capture, ANDROID_LOG_INFO, "VLOG-LC",
                               R"(\[vantor_get_proc_name:\d+\]: full Name is : \[.*/vlog_test\])"))
                << capture.dump();
        EXPECT_TRUE(
                HasRadioRecord(capture, ANDROID_LOG_INFO, "VLOG-LC",
                               R"(\[vantor_get_proc_name:\d+\]: process Name is : \[vlog_test\])"));
    });
}

TEST_F(VlogTest, CProgramUsesOnlyTheCInterface) {
    ASSERT_EQ(RunProgram(VLOG_C_CLIENT, {"vlog_c_client", "c_client_log", "3"}), 0);
    std::vector<std::string> lines = Lines(ReadFile(logPath("c_client_log")));
    ASSERT_EQ(lines.size(), 3u);
    const std::regex shape(
            R"(\d\d-\d\d \d\d:\d\d:\d\d\.\d{6} \[c\] vlog_c_client\(\d+\) line (\d))");
    for (size_t i = 0; i < lines.size(); ++i) {
        std::smatch m;
        ASSERT_TRUE(std::regex_match(lines[i], m, shape)) << lines[i];
        EXPECT_EQ(m[1].str(), std::to_string(i));
    }
}

TEST_F(VlogTest, ImsDataDaemonGetsItsOwnLogFile) {
    // The same C program, started under the daemon's name.
    ASSERT_EQ(RunProgram(VLOG_C_CLIENT, {"/vendor/bin/imsdatadaemon", "-", "2"}), 0);
    std::vector<std::string> lines = Lines(ReadFile(logPath("imsdatadaemon_log")));
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_TRUE(std::regex_match(lines[1], std::regex(R"(.* \[c\] imsdatadaemon\(\d+\) line 1)")))
            << lines[1];
}

TEST_F(VlogTest, VlogwriteWritesArgumentsAndHonoursTheSwitch) {
    const std::string program = std::string(BIN_DIR) + "/vlogwrite";
    EXPECT_EQ(RunProgram(program, {"vlogwrite", "--help"}), 0);
    EXPECT_EQ(RunProgram(program, {"vlogwrite"}), 2);
    EXPECT_EQ(RunProgram(program, {"vlogwrite", "--bogus", "x"}), 2);
    ASSERT_EQ(RunProgram(program, {"vlogwrite", "-q", "tool_log", "one", "two"}), 0);
    std::vector<std::string> lines = Lines(ReadFile(logPath("tool_log")));
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[1].substr(22), "two");
    setProperty("0");
    EXPECT_EQ(RunProgram(program, {"vlogwrite", "-q", "tool_log", "dropped"}), 1);
    EXPECT_EQ(Lines(ReadFile(logPath("tool_log"))).size(), 2u);
}

}  // namespace
}  // namespace vlog_test
