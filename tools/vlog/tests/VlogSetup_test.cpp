// Set-up of both sides: the property, the masks, the file, and the diagnostics.

#include <errno.h>

#include "VlogTestSupport.h"

namespace vlog_test {
namespace {

using testing_support::ScopedLogCapture;

struct PropertyCase {
    const char* value;  // nullptr: unset
    int classResult;    // Vlog::vantor_log_init
    int classMask;
    bool classRejected;  // logs "Fail to convert ..."
    int cResult;         // vantor_log_init after vantor_init_fp
    int cMask;
    bool cRejected;
};

void PrintTo(const PropertyCase& c, std::ostream* out) {
    *out << (c.value ? c.value : "(unset)");
}

class VlogSetupTest : public VlogTest, public ::testing::WithParamInterface<PropertyCase> {};

TEST_P(VlogSetupTest, ClassSideFollowsProperty) {
    const PropertyCase& c = GetParam();
    if (c.value != nullptr) setProperty(c.value);
    const std::string path = logPath("radio_log");
    InFreshProcess([&] {
        ScopedLogCapture capture;
        Vlog* vlog = Vlog::getInstance();
        EXPECT_EQ(vlog->vantor_log_init("radio_log"), c.classResult);
        EXPECT_EQ(vlog->vantor_get_logging_mask(), c.classMask);
        EXPECT_EQ(Exists(path), c.classResult == 1) << "a file only when logging is on";
        EXPECT_EQ(vlog->fp != nullptr, c.classResult == 1);
        EXPECT_EQ(HasRadioRecord(capture, ANDROID_LOG_ERROR, "VLOG-LCPP",
                                 R"(\[vantor_log_init:\d+\]: Fail to convert ril_log_enabled )"
                                 R"(setting )" +
                                         Quote(c.value ? c.value : "")),
                  c.classRejected)
                << capture.dump();
        if (c.classResult == 1) {
            // The C side was set up from the same property, on the class's file.
            EXPECT_EQ(Grild_fp, vlog->fp);
            EXPECT_STREQ(gcfile_name, path.c_str());
            EXPECT_STREQ(gcfile_name_old, (path + "_old").c_str());
            // Nothing had set the C mask before; a rejected value leaves it as it was.
            EXPECT_EQ(vantor_get_logging_mask(), c.cRejected ? -1 : c.cMask);
            struct stat st;
            ASSERT_EQ(stat(path.c_str(), &st), 0);
            EXPECT_EQ(st.st_mode & 07777, 0664u);
        } else {
            EXPECT_EQ(Grild_fp, nullptr);
            EXPECT_EQ(vantor_get_logging_mask(), -1);
        }
        if (c.classResult == 0 && !c.classRejected) {
            EXPECT_FALSE(HasRadioRecord(capture, ANDROID_LOG_ERROR, "VLOG-LCPP", ".*"))
                    << "logging off is no error\n"
                    << capture.dump();
        }
    });
}

TEST_P(VlogSetupTest, CSideFollowsProperty) {
    const PropertyCase& c = GetParam();
    if (c.value != nullptr) setProperty(c.value);
    InFreshProcess([&] {
        ScopedLogCapture capture;
        EXPECT_EQ(vantor_get_logging_mask(), -1);
        // Off: the C side's set-up opens nothing and creates no file.
        const bool off = c.classResult == 0 && !c.classRejected;
        ASSERT_EQ(vantor_init_fp("c_log"), off ? 0 : 1);
        EXPECT_EQ(Exists(logPath("c_log")), !off);
        EXPECT_EQ(Grild_fp != nullptr, !off);
        if (off) {
            EXPECT_FALSE(HasRadioRecord(capture, ANDROID_LOG_ERROR, "VLOG-LC", ".*"))
                    << "logging off is no error\n"
                    << capture.dump();
        } else {
            EXPECT_EQ(vantor_get_logging_mask(), 62) << "set by the file's set-up alone";
        }
        EXPECT_EQ(vantor_log_init(), c.cResult);
        EXPECT_EQ(vantor_get_logging_mask(), c.cMask);
        EXPECT_EQ(HasRadioRecord(capture, ANDROID_LOG_ERROR, "VLOG-LC",
                                 "Fail to convert ril_log_enabled setting " +
                                         Quote(c.value ? c.value : "")),
                  c.cRejected)
                << capture.dump();
        // Lines are written while the C mask is set, and skipped once logging is off.
        VANTOR_VLOGC("probe %d", 1);
        FlushLog();
        EXPECT_EQ(SizeOf(logPath("c_log")) > 0, c.cMask != -1);
        EXPECT_EQ(Exists(logPath("c_log")), !off);
    });
}

INSTANTIATE_TEST_SUITE_P(Values, VlogSetupTest,
                         ::testing::Values(
                                 // value, class result/mask/rejected, C result/mask/rejected
                                 PropertyCase{nullptr, 1, 62, false, 1, 62, false},
                                 PropertyCase{"0", 0, -1, false, 0, -1, false},
                                 PropertyCase{"1", 1, 60, false, 1, 60, false},
                                 PropertyCase{"2", 1, 62, false, 1, 62, false},
                                 PropertyCase{"3", 1, 63, false, 1, 63, false},
                                 PropertyCase{"7", 1, 60, false, 1, 60, false},
                                 PropertyCase{"0x3", 1, 63, false, 1, 63, false},
                                 // Octal: "08" stops at the 8 and reads 0, where decimal
                                 // would read 8.
                                 PropertyCase{"08", 0, -1, false, 0, -1, false},
                                 PropertyCase{"abc", 0, -1, false, 0, -1,
                                              false},  // converts to 0: off
                                 // Rejected: the C mask stays as vantor_init_fp() set it.
                                 PropertyCase{"99999999999999999999999", 0, -1, true, 0, 62, true},
                                 // Fits 64 bits but not the C side's 32.
                                 PropertyCase{"4294967296", 1, 60, false, 0, 62, true}),
                         [](const ::testing::TestParamInfo<PropertyCase>& info) {
                             std::string name = info.param.value ? info.param.value : "unset";
                             for (char& ch : name) {
                                 if (!isalnum(static_cast<unsigned char>(ch))) ch = '_';
                             }
                             return name.substr(0, 12) + "_" + std::to_string(info.index);
                         });

TEST_F(VlogTest, ClassSetupReportsEachStepInRadioBuffer) {
    const std::string path = logPath("radio_log");
    InFreshProcess([&] {
        ScopedLogCapture capture;
        ASSERT_EQ(Vlog::getInstance()->vantor_log_init("radio_log"), 1);
        struct Expected {
            int priority;
            std::string tag;
            std::string pattern;
        };
        const std::vector<Expected> expected = {
                {ANDROID_LOG_INFO, "VLOG-LCPP", R"(\[Vlog\.cpp:\d+\] vantor_log_init : enter)"},
                {ANDROID_LOG_INFO, "VLOG-LCPP",
                 R"(\[vantor_log_init:\d+\]: Vlog filename is )" + Quote(path) + ", old file is " +
                         Quote(path) + "_old \n"},
                {ANDROID_LOG_INFO, "VLOG-LCPP",
                 R"(\[vantor_log_init:\d+\]: )" + Quote(path) +
                         " for Vlog logging created successfully\n"},
                {ANDROID_LOG_INFO, "VLOG-LCPP", R"(\[vantor_log_init:\d+\]: vantor_sync_fp\(\))"},
                {ANDROID_LOG_INFO, "VLOG-LC", R"(\[vantor_vlog\.cpp:\d+\] vantor_setfp : enter)"},
                {ANDROID_LOG_INFO, "VLOG-LCPP", R"(\[Vlog\.cpp:\d+\] vantor_set_param : enter)"},
                {ANDROID_LOG_INFO, "VLOG-LC",
                 R"(\[vantor_vlog\.cpp:\d+\] vantor_log_init : enter)"},
                {ANDROID_LOG_INFO, "VLOG-LC",
                 Quote(path) + " for Vlog logging created successfully\n"},
                {ANDROID_LOG_INFO, "VLOG-LC", R"(\[vantor_vlog\.cpp:\d+\] vantor_log_init : exit)"},
                {ANDROID_LOG_INFO, "VLOG-LC",
                 R"(\[vantor_vlog\.cpp:\d+\] vantor_set_param : exit)"},
                {ANDROID_LOG_INFO, "VLOG-LCPP", R"(\[Vlog\.cpp:\d+\] vantor_set_param : exit)"},
        };
        for (const Expected& e : expected) {
            EXPECT_TRUE(HasRadioRecord(capture, e.priority, e.tag, e.pattern))
                    << e.tag << " " << e.pattern << "\n"
                    << capture.dump();
        }
        // The hand-over functions carry no tag of their own.
        bool syncSeen = false;
        for (const auto& record : capture.records()) {
            if (record.message == "[c]vantor_log_init() Success.\n" ||
                std::regex_match(record.message,
                                 std::regex(R"(\[vantor_vlog\.cpp:\d+\] vantor_sync_\w+ : \w+)"))) {
                syncSeen = true;
                EXPECT_EQ(record.bufferId, LOG_ID_RADIO);
                EXPECT_EQ(record.priority, ANDROID_LOG_INFO);
                // No tag: the log's default, the program's name.
                EXPECT_EQ(record.tag, program_invocation_short_name) << record.message;
            }
        }
        EXPECT_TRUE(syncSeen) << capture.dump();
        EXPECT_EQ(capture.count("[c]vantor_log_init() Success.\n"), 1u);
    });
}

TEST_F(VlogTest, ClassSetupFailuresLeaveLoggingOff) {
    const std::string path = logPath("radio_log");
    InFreshProcess([&] {
        ScopedLogCapture capture;
        Vlog* vlog = Vlog::getInstance();
        EXPECT_EQ(vlog->vantor_log_init(nullptr), 0);
        EXPECT_TRUE(HasRadioRecord(capture, ANDROID_LOG_ERROR, "VLOG-LCPP",
                                   R"(\[vantor_log_init:\d+\]: Vlog filename is null)"));
        EXPECT_EQ(vlog->vantor_log_init(""), 0);
        EXPECT_TRUE(HasRadioRecord(capture, ANDROID_LOG_ERROR, "VLOG-LCPP",
                                   R"(\[vantor_log_init:\d+\]: Vlog filename is empty)"));
        // No log folder.
        ASSERT_EQ(rmdir(logPath("").c_str()), 0);
        EXPECT_EQ(vlog->vantor_log_init("radio_log"), 0);
        EXPECT_TRUE(HasRadioRecord(capture, ANDROID_LOG_ERROR, "VLOG-LCPP",
                                   R"(\[vantor_log_init:\d+\]: Fail to create )" + Quote(path) +
                                           " for QCRIL logging\n"))
                << capture.dump();
        EXPECT_EQ(vlog->fp, nullptr);
        EXPECT_EQ(Grild_fp, nullptr);
        EXPECT_EQ(vlog->vantor_get_logging_mask(), -1);
        vlog->vantor_log_print("dropped");  // no file: nothing happens
    });
}

TEST_F(VlogTest, CSetupFailuresAndRetry) {
    const std::string path = logPath("c_log");
    InFreshProcess([&] {
        ScopedLogCapture capture;
        EXPECT_EQ(vantor_init_fp(""), 0);
        EXPECT_TRUE(HasRadioRecord(capture, ANDROID_LOG_ERROR, "VLOG-LC",
                                   R"(\[vantor_init_fp:\d+\]: filename is empty)"));
        EXPECT_EQ(vantor_init_fp(nullptr), 0);
        EXPECT_TRUE(HasRadioRecord(capture, ANDROID_LOG_ERROR, "VLOG-LC",
                                   R"(\[vantor_init_fp:\d+\]: gcfile_name is null!)"));
        EXPECT_EQ(vantor_log_init(), 0);
        EXPECT_TRUE(HasRadioRecord(capture, ANDROID_LOG_ERROR, "VLOG-LC",
                                   R"(Fail to create \(null\) for QCRIL logging\n)"))
                << capture.dump();

        ASSERT_EQ(rmdir(logPath("").c_str()), 0);
        EXPECT_EQ(vantor_init_fp("c_log"), 0);
        EXPECT_TRUE(HasRadioRecord(
                capture, ANDROID_LOG_ERROR, "VLOG-LC",
                R"(\[vantor_init_fp:\d+\]: Fail to create )" + Quote(path) + R"(\.\n)"))
                << capture.dump();
        EXPECT_EQ(Grild_fp, nullptr);

        // Once the folder is there, a null name reuses the names set before.
        ASSERT_EQ(mkdir(logPath("").c_str(), 0775), 0);
        EXPECT_EQ(vantor_init_fp(nullptr), 1);
        EXPECT_TRUE(Exists(path));
        EXPECT_TRUE(HasRadioRecord(capture, ANDROID_LOG_INFO, "VLOG-LC",
                                   R"(\[vantor_init_fp:\d+\]: Vlog filename is )" + Quote(path) +
                                           ", old file is " + Quote(path) + "_old \n"));
        EXPECT_EQ(vantor_init_fp("other_log"), 1) << "already open: kept";
        EXPECT_STREQ(gcfile_name, path.c_str());
        EXPECT_EQ(vantor_log_init(), 1);
        EXPECT_TRUE(HasRadioRecord(capture, ANDROID_LOG_INFO, "VLOG-LC",
                                   R"(\[vantor_vlog\.cpp:\d+\] vantor_log_init : exit)"));
    });
}

TEST_F(VlogTest, CSetupCountsExistingContent) {
    mRoot.writeFile(std::string(VANTOR_VLOG_DIR) + "c_log", std::string(1000, 'a'));
    InFreshProcess([&] {
        ASSERT_EQ(vantor_init_fp("c_log"), 1);
        EXPECT_EQ(vantor_get_log_size(), 1000u);
        EXPECT_STREQ(vantor_getPrefix(), "");
    });
}

TEST_F(VlogTest, SetParamAppliesAttributesButNeverCopiesAMutex) {
    mRoot.writeFile(std::string(VANTOR_VLOG_DIR) + "c_log", std::string(300, 'a'));
    InFreshProcess([&] {
        ASSERT_EQ(vantor_init_fp("c_log"), 1);
        g_log_write_size = 7;
        g_log_size = 12345;
        // A caller hands over a copy of a mutex that is held at the time, and recursive
        // attributes. Adopting the copy would leave the lock held by nobody, forever.
        pthread_mutex_t held = PTHREAD_MUTEX_INITIALIZER;
        pthread_mutex_lock(&held);
        pthread_mutexattr_t recursive;
        pthread_mutexattr_init(&recursive);
        pthread_mutexattr_settype(&recursive, PTHREAD_MUTEX_RECURSIVE);
        vantor_set_param(held, recursive);
        EXPECT_EQ(g_log_write_size, 0);
        EXPECT_EQ(vantor_get_log_size(), 300u) << "the file's size";
        EXPECT_EQ(pthread_mutex_trylock(&vlog_lock_mutex), 0) << "not held";
        EXPECT_EQ(pthread_mutex_trylock(&vlog_lock_mutex), 0) << "recursive, as asked";
        pthread_mutex_unlock(&vlog_lock_mutex);
        pthread_mutex_unlock(&vlog_lock_mutex);

        // A later call applies the attributes it is given.
        pthread_mutexattr_t plain;
        pthread_mutexattr_init(&plain);
        vantor_sync_param(held, plain);
        EXPECT_EQ(pthread_mutex_trylock(&vlog_lock_mutex), 0);
        EXPECT_EQ(pthread_mutex_trylock(&vlog_lock_mutex), EBUSY) << "plain now";
        vantor_set_param(held, recursive);
        EXPECT_EQ(pthread_mutex_trylock(&vlog_lock_mutex), EBUSY)
                << "a held lock is not set up anew: still held, still plain";
        pthread_mutex_unlock(&vlog_lock_mutex);
        // Held by the caller with recursive attributes, trylock works, yet the lock is busy.
        vantor_set_param(held, recursive);
        ASSERT_EQ(pthread_mutex_lock(&vlog_lock_mutex), 0);
        vantor_set_param(held, plain);
        EXPECT_EQ(pthread_mutex_trylock(&vlog_lock_mutex), 0) << "still recursive";
        pthread_mutex_unlock(&vlog_lock_mutex);
        pthread_mutex_unlock(&vlog_lock_mutex);
        VANTOR_VLOGC("still writes");
        FlushLog();
        EXPECT_EQ(SizeOf(logPath("c_log")), static_cast<off_t>(300 + 22 + 12 + 1));
        pthread_mutex_unlock(&held);
        pthread_mutexattr_destroy(&recursive);
        pthread_mutexattr_destroy(&plain);
    });
}

}  // namespace
}  // namespace vlog_test
