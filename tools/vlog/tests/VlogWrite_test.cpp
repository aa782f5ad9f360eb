// Writing lines: the format, the buffering, the rotation, the shared file, and threads.

#include <sys/time.h>
#include <time.h>

#include <atomic>
#include <chrono>
#include <map>
#include <thread>

#include "LineStamp.h"
#include "VlogTestSupport.h"
#include "testing/WaitFor.h"

namespace vlog_test {
namespace {

using namespace std::chrono_literals;
using testing_support::ScopedLogCapture;
using testing_support::WaitFor;

constexpr uint64_t kLimit = VANTOR_VLOG_MAX_FILE_SIZE;
constexpr size_t kStamp = 22;  // "MM-DD hh:mm:ss.uuuuuu "

std::string ExpectedLine(const struct timeval& tv, const std::string& message) {
    struct tm local;
    EXPECT_NE(localtime_r(&tv.tv_sec, &local), nullptr);
    char text[64];
    snprintf(text, sizeof(text), "%02d-%02d %02d:%02d:%02d.%06ld ", local.tm_mon + 1, local.tm_mday,
             local.tm_hour, local.tm_min, local.tm_sec, static_cast<long>(tv.tv_usec));
    return text + message;
}

// The time a line's stamp names, in microseconds since the epoch, taking the year from |near|.
int64_t StampMicros(const std::string& line, const struct timeval& near) {
    int month, day, hour, minute, second;
    long micros;
    char blank;
    if (sscanf(line.c_str(), "%2d-%2d %2d:%2d:%2d.%6ld%c", &month, &day, &hour, &minute, &second,
               &micros, &blank) != 7 ||
        blank != ' ') {
        return -1;
    }
    struct tm local;
    localtime_r(&near.tv_sec, &local);
    local.tm_mon = month - 1;
    local.tm_mday = day;
    local.tm_hour = hour;
    local.tm_min = minute;
    local.tm_sec = second;
    local.tm_isdst = -1;
    return static_cast<int64_t>(mktime(&local)) * 1000000 + micros;
}

int64_t Micros(const struct timeval& tv) {
    return static_cast<int64_t>(tv.tv_sec) * 1000000 + tv.tv_usec;
}

const std::regex kLineShape(R"(\d\d-\d\d \d\d:\d\d:\d\d\.\d{6} .*)");

TEST(VlogStampTest, FieldsFillTwoDigitsAndMicrosSix) {
    struct tm march = {};
    march.tm_mon = 2;
    march.tm_mday = 7;
    march.tm_hour = 9;
    march.tm_min = 5;
    march.tm_sec = 3;
    char stamp[kStamp + 1] = {};
    vlog_internal::FormatStampSeconds(march, stamp);
    vlog_internal::FormatStampMicros(42, stamp + vlog_internal::kStampSecondsLength);
    EXPECT_STREQ(stamp, "03-07 09:05:03.000042 ");

    // Against the line format itself, over every field value a broken-down time takes.
    for (int v = 0; v < 61; ++v) {
        struct tm t = {};
        t.tm_mon = v % 12;
        t.tm_mday = 1 + v % 31;
        t.tm_hour = v % 24;
        t.tm_min = v % 60;
        t.tm_sec = v;
        long micros = v == 60 ? 999999 : (v * 16661L) % 1000000;
        char expected[64];
        snprintf(expected, sizeof(expected), "%02d-%02d %02d:%02d:%02d.%06ld ", t.tm_mon + 1,
                 t.tm_mday, t.tm_hour, t.tm_min, t.tm_sec, micros);
        vlog_internal::FormatStampSeconds(t, stamp);
        vlog_internal::FormatStampMicros(micros, stamp + vlog_internal::kStampSecondsLength);
        EXPECT_STREQ(stamp, expected);
    }
}

TEST_F(VlogTest, LineCarriesLocalTimeWithMicroseconds) {
    const std::string path = logPath("radio_log");
    InFreshProcess([&] {
        Vlog* vlog = Vlog::getInstance();
        ASSERT_EQ(vlog->vantor_log_init("radio_log"), 1);
        struct timeval before, after;
        gettimeofday(&before, nullptr);
        vlog->vantor_log_print("hello from the class");
        struct timeval classTime = vantor_Vlog_tv;
        ASSERT_NE(vantor_Vlog_tmstmp, nullptr);
        struct tm local;
        localtime_r(&classTime.tv_sec, &local);
        EXPECT_EQ(vantor_Vlog_tmstmp->tm_min, local.tm_min);
        EXPECT_EQ(vantor_Vlog_tmstmp->tm_sec, local.tm_sec);
        VANTOR_VLOGC("hello from %s", "C");
        struct timeval cTime = vantor_Vlog_tv;
        gettimeofday(&after, nullptr);
        FlushLog();

        std::vector<std::string> lines = Lines(ReadFile(path));
        ASSERT_EQ(lines.size(), 2u);
        EXPECT_EQ(lines[0], ExpectedLine(classTime, "hello from the class"));
        for (const std::string& line : lines) {
            EXPECT_TRUE(std::regex_match(line, kLineShape)) << line;
            int64_t at = StampMicros(line, before);
            EXPECT_GE(at, Micros(before)) << line;
            EXPECT_LE(at, Micros(after)) << line;
        }
        EXPECT_EQ(lines[1], ExpectedLine(cTime, "hello from C"));
        EXPECT_EQ(ReadFile(path).back(), '\n');
    });
}

// The stamp of |tv| in the zone |offset| seconds east of UTC, and |message|.
std::string ExpectedLineAt(const struct timeval& tv, long offset, const std::string& message) {
    time_t shifted = tv.tv_sec + offset;
    struct tm t;
    EXPECT_NE(gmtime_r(&shifted, &t), nullptr);
    char text[64];
    snprintf(text, sizeof(text), "%02d-%02d %02d:%02d:%02d.%06ld ", t.tm_mon + 1, t.tm_mday,
             t.tm_hour, t.tm_min, t.tm_sec, static_cast<long>(tv.tv_usec));
    return text + message;
}

// The zone comes from TZ at start, and the local time is converted afresh every second: a change
// of the offset (here a new TZ, as a daylight-saving change would be) shows in the first line of
// the next second, on both sides.
TEST_F(VlogTest, LocalTimeFollowsTheZoneFromTheNextSecond) {
    const std::string path = logPath("radio_log");
    InFreshProcess([&] {
        setenv("TZ", "WST-5:30", 1);
        tzset();
        Vlog* vlog = Vlog::getInstance();
        ASSERT_EQ(vlog->vantor_log_init("radio_log"), 1);
        vlog->vantor_log_print("class east");
        const struct timeval classEast = vantor_Vlog_tv;
        VANTOR_VLOGC("c east");
        const struct timeval cEast = vantor_Vlog_tv;

        setenv("TZ", "EST+4", 1);
        tzset();
        ASSERT_TRUE(WaitFor([&] {
            struct timeval now;
            gettimeofday(&now, nullptr);
            return now.tv_sec > cEast.tv_sec;
        }));
        vlog->vantor_log_print("class west");
        const struct timeval classWest = vantor_Vlog_tv;
        VANTOR_VLOGC("c west");
        const struct timeval cWest = vantor_Vlog_tv;
        FlushLog();

        std::vector<std::string> lines = Lines(ReadFile(path));
        ASSERT_EQ(lines.size(), 4u);
        EXPECT_EQ(lines[0], ExpectedLineAt(classEast, 5 * 3600 + 1800, "class east"));
        EXPECT_EQ(lines[1], ExpectedLineAt(cEast, 5 * 3600 + 1800, "c east"));
        EXPECT_EQ(lines[2], ExpectedLineAt(classWest, -4 * 3600, "class west"));
        EXPECT_EQ(lines[3], ExpectedLineAt(cWest, -4 * 3600, "c west"));
    });
}

TEST_F(VlogTest, FileIsFullyBufferedWith1024Bytes) {
    const std::string path = logPath("radio_log");
    InFreshProcess([&] {
        Vlog* vlog = Vlog::getInstance();
        ASSERT_EQ(vlog->vantor_log_init("radio_log"), 1);
        const std::string message(77, 'm');  // 100 bytes a line
        uint64_t total = 0;
        while (total + 100 <= 1024) {
            vlog->vantor_log_print(message.c_str());
            total += 100;
        }
        EXPECT_EQ(SizeOf(path), 0) << "nothing reaches the file before 1024 bytes";
        vlog->vantor_log_print(message.c_str());
        total += 100;
        EXPECT_EQ(SizeOf(path), 1024) << "one full buffer";
        EXPECT_EQ(vantor_get_log_size(), total);
        EXPECT_EQ(vlog->size, total);
        EXPECT_EQ(vlog->lastWritten, 100);
        FlushLog();
        EXPECT_EQ(static_cast<uint64_t>(SizeOf(path)), total);
    });
}

TEST_F(VlogTest, RotatesPastLimitIntoOldFile) {
    const std::string path = logPath("radio_log");
    const std::string old = path + "_old";
    // A log file exactly at the limit, left by an earlier run.
    mRoot.writeFile(std::string(VANTOR_VLOG_DIR) + "radio_log", "");
    ASSERT_EQ(truncate(path.c_str(), kLimit), 0);
    InFreshProcess([&] {
        Vlog* vlog = Vlog::getInstance();
        ASSERT_EQ(vlog->vantor_log_init("radio_log"), 1);
        EXPECT_EQ(vantor_get_log_size(), kLimit);

        // At the limit is not past it.
        uint64_t atLimit = kLimit;
        vantor_check_log_size(Grild_fp, &atLimit);
        EXPECT_EQ(atLimit, kLimit);
        EXPECT_FALSE(Exists(old));

        // The next line is appended, takes the file past the limit and moves it to "_old".
        vlog->vantor_log_print("first");
        EXPECT_EQ(SizeOf(old), static_cast<off_t>(kLimit + kStamp + 6));
        EXPECT_EQ(ReadFile(old).substr(kLimit + kStamp), "first\n");
        EXPECT_EQ(SizeOf(path), 0);
        EXPECT_EQ(vantor_get_log_size(), 0u);
        EXPECT_EQ(vlog->size, 0u);
        ASSERT_NE(vlog->fp, nullptr);
        EXPECT_EQ(Grild_fp, vlog->fp) << "both sides continue in the new file";
        struct stat st;
        ASSERT_EQ(stat(path.c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 07777, 0664u);

        // The next line starts the new file.
        vlog->vantor_log_print("second");
        FlushLog();
        std::vector<std::string> lines = Lines(ReadFile(path));
        ASSERT_EQ(lines.size(), 1u);
        EXPECT_EQ(lines[0].substr(kStamp), "second");
        EXPECT_EQ(vantor_get_log_size(), kStamp + 7);

        // A second rotation, by one line longer than the limit, replaces "_old".
        const std::string huge(kLimit, 'h');
        vlog->vantor_log_print(huge.c_str());
        EXPECT_EQ(SizeOf(old), static_cast<off_t>((kStamp + 7) + (kStamp + kLimit + 1)));
        std::string oldContent = ReadFile(old);
        EXPECT_EQ(oldContent.substr(kStamp, 7), "second\n");
        EXPECT_EQ(oldContent.substr(kStamp + 7 + kStamp, 4), "hhhh");
        EXPECT_EQ(SizeOf(path), 0);
        vlog->vantor_log_print("third");
        FlushLog();
        lines = Lines(ReadFile(path));
        ASSERT_EQ(lines.size(), 1u);
        EXPECT_EQ(lines[0].substr(kStamp), "third");
    });
}

TEST_F(VlogTest, RotationOfARemovedFileKeepsThePredecessor) {
    const std::string path = logPath("radio_log");
    const std::string old = path + "_old";
    mRoot.writeFile(std::string(VANTOR_VLOG_DIR) + "radio_log_old", "earlier\n");
    InFreshProcess([&] {
        Vlog* vlog = Vlog::getInstance();
        ASSERT_EQ(vlog->vantor_log_init("radio_log"), 1);
        // Something removed the open file: there is nothing to move to "_old".
        ASSERT_EQ(unlink(path.c_str()), 0);
        uint64_t pastLimit = kLimit + 1;
        vantor_check_log_size(Grild_fp, &pastLimit);
        EXPECT_EQ(ReadFile(old), "earlier\n");
        ASSERT_NE(vlog->fp, nullptr);
        vlog->vantor_log_print("after");
        FlushLog();
        std::vector<std::string> lines = Lines(ReadFile(path));
        ASSERT_EQ(lines.size(), 1u);
        EXPECT_EQ(lines[0].substr(kStamp), "after");
    });
}

// A rotation whose rename is refused (here by an "_old" that is a folder) keeps the bound: the
// file starts again empty rather than growing on, and that is reported once per rotation.
TEST_F(VlogTest, RotationWhoseRenameFailsStartsTheFileAgain) {
    const std::string path = logPath("radio_log");
    const std::string old = path + "_old";
    mRoot.writeFile(std::string(VANTOR_VLOG_DIR) + "radio_log", "");
    ASSERT_EQ(truncate(path.c_str(), kLimit), 0);
    mRoot.writeFile(std::string(VANTOR_VLOG_DIR) + "radio_log_old/kept", "kept");
    InFreshProcess([&] {
        Vlog* vlog = Vlog::getInstance();
        ASSERT_EQ(vlog->vantor_log_init("radio_log"), 1);
        ScopedLogCapture capture;
        vlog->vantor_log_print("crosses the limit");
        EXPECT_EQ(SizeOf(path), 0) << "started again, not appended to";
        EXPECT_EQ(vantor_get_log_size(), 0u);
        ASSERT_NE(vlog->fp, nullptr);
        EXPECT_EQ(Grild_fp, vlog->fp);
        const std::string pattern = R"(\[vantor_check_log_size:\d+\]: Fail to rename )" +
                                    Quote(path) + " to " + Quote(old) +
                                    R"( \(21:\[Is a directory\]\); it starts again empty)";
        EXPECT_TRUE(HasRadioRecord(capture, ANDROID_LOG_ERROR, "VLOG-LC", pattern))
                << capture.dump();
        EXPECT_EQ(capture.records().size(), 1u) << capture.dump();

        // Lines go on into the new file; the next rotation fails alike and keeps the bound too.
        VANTOR_VLOGC("next");
        FlushLog();
        ASSERT_EQ(Lines(ReadFile(path)).size(), 1u);
        EXPECT_EQ(Lines(ReadFile(path))[0].substr(kStamp), "next");
        const std::string huge(kLimit, 'h');
        vlog->vantor_log_print(huge.c_str());
        EXPECT_EQ(SizeOf(path), 0);
        EXPECT_EQ(capture.records().size(), 2u) << capture.dump();
        EXPECT_EQ(ReadFile(old + "/kept"), "kept");
    });
}

// A rotation that cannot open the file again (the folder is gone, as /data out of inodes would
// do) stops both sides with one diagnostic; the prints keep trying, at most once a second, and
// both sides write again once the file can be opened.
TEST_F(VlogTest, RotationThatCannotReopenRetriesLater) {
    const std::string path = logPath("radio_log");
    mRoot.writeFile(std::string(VANTOR_VLOG_DIR) + "radio_log", "");
    ASSERT_EQ(truncate(path.c_str(), kLimit), 0);
    InFreshProcess([&] {
        Vlog* vlog = Vlog::getInstance();
        ASSERT_EQ(vlog->vantor_log_init("radio_log"), 1);
        ScopedLogCapture capture;
        ASSERT_EQ(unlink(path.c_str()), 0);
        ASSERT_EQ(rmdir(logPath("").c_str()), 0);
        vlog->vantor_log_print("over the limit");
        EXPECT_EQ(vlog->fp, nullptr);
        EXPECT_EQ(Grild_fp, nullptr);
        EXPECT_EQ(vantor_get_log_size(), 0u);

        // Lines written while the folder is missing are dropped, for longer than the pause
        // between two attempts, and the attempts that fail say nothing more.
        const auto start = std::chrono::steady_clock::now();
        WaitFor(
                [&] {
                    vlog->vantor_log_print("dropped");
                    VANTOR_VLOGC("dropped too");
                    return std::chrono::steady_clock::now() - start > 1500ms;
                },
                5s, 10ms);
        EXPECT_EQ(vlog->fp, nullptr);
        EXPECT_FALSE(Exists(path));

        ASSERT_EQ(mkdir(logPath("").c_str(), 0775), 0);
        int printed = 0;
        ASSERT_TRUE(WaitFor([&] {
            VANTOR_VLOGC("back %d", printed++);
            return Grild_fp != nullptr;
        }));
        EXPECT_EQ(vlog->fp, Grild_fp) << "both sides write again";
        vlog->vantor_log_print("class again");
        FlushLog();
        std::vector<std::string> lines = Lines(ReadFile(path));
        ASSERT_EQ(lines.size(), 2u);
        EXPECT_EQ(lines[0].substr(kStamp), "back " + std::to_string(printed - 1));
        EXPECT_EQ(lines[1].substr(kStamp), "class again");
        EXPECT_EQ(vantor_get_log_size(), static_cast<uint64_t>(SizeOf(path)));
        struct stat st;
        ASSERT_EQ(stat(path.c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 07777, 0664u);

        ASSERT_EQ(capture.records().size(), 1u) << capture.dump();
        EXPECT_TRUE(HasRadioRecord(capture, ANDROID_LOG_ERROR, "VLOG-LC",
                                   R"(\[vantor_check_log_size:\d+\]: Fail to open )" + Quote(path) +
                                           R"( \(2:\[No such file or directory\]\); lines are )"
                                           R"(dropped until it opens again)"))
                << capture.dump();
    });
}

TEST_F(VlogTest, ClassAndCSidesShareOneFileAndCount) {
    const std::string path = logPath("radio_log");
    const std::string old = path + "_old";
    InFreshProcess([&] {
        Vlog* vlog = Vlog::getInstance();
        ASSERT_EQ(vlog->vantor_log_init("radio_log"), 1);
        vlog->vantor_log_print("class 1");
        VANTOR_VLOGC("c %d", 2);
        VANTOR_VLOG("class %d", 3);
        FlushLog();
        std::vector<std::string> lines = Lines(ReadFile(path));
        ASSERT_EQ(lines.size(), 3u);
        EXPECT_EQ(lines[0].substr(kStamp), "class 1");
        EXPECT_EQ(lines[1].substr(kStamp), "c 2");
        EXPECT_EQ(lines[2].substr(kStamp), "class 3");
        EXPECT_EQ(vantor_get_log_size(), static_cast<uint64_t>(SizeOf(path)));
        EXPECT_EQ(vlog->size, vantor_get_log_size());

        // Bring the count within 5 bytes of the limit, then let each side in turn cross it:
        // the other side must follow into the new file.
        auto fillTo = [&](uint64_t target) {
            const std::string filler(target - vantor_get_log_size() - kStamp - 1, 'f');
            vlog->vantor_log_print(filler.c_str());
            ASSERT_EQ(vantor_get_log_size(), target);
        };
        fillTo(kLimit - 5);
        VANTOR_VLOGC("c crosses");
        EXPECT_EQ(vantor_get_log_size(), 0u);
        EXPECT_EQ(Lines(ReadFile(old)).back().substr(kStamp), "c crosses");
        vlog->vantor_log_print("class follows");
        FlushLog();
        lines = Lines(ReadFile(path));
        ASSERT_EQ(lines.size(), 1u);
        EXPECT_EQ(lines[0].substr(kStamp), "class follows");

        fillTo(kLimit - 5);
        vlog->vantor_log_print("class crosses");
        EXPECT_EQ(Lines(ReadFile(old)).back().substr(kStamp), "class crosses");
        VANTOR_VLOGC("c follows");
        FlushLog();
        lines = Lines(ReadFile(path));
        ASSERT_EQ(lines.size(), 1u);
        EXPECT_EQ(lines[0].substr(kStamp), "c follows");
        EXPECT_EQ(vantor_get_log_size(), static_cast<uint64_t>(SizeOf(path)));
    });
}

// Another thread's stdio calls on the log file (fflush(NULL), as a process makes before fork)
// take the stream's own lock, which every line is written under: no line is lost or torn.
TEST_F(VlogTest, LinesSurviveOtherThreadsFlushingStdio) {
    const std::string path = logPath("radio_log");
    InFreshProcess([&] {
        Vlog* vlog = Vlog::getInstance();
        ASSERT_EQ(vlog->vantor_log_init("radio_log"), 1);
        constexpr int kLines = 100000;
        std::atomic<bool> done{false};
        std::thread flusher([&] {
            while (!done.load()) fflush(nullptr);
        });
        std::thread cWriter([] {
            for (int i = 0; i < kLines; ++i) VANTOR_VLOGC("T1 S%d c side", i);
        });
        for (int i = 0; i < kLines; ++i) VANTOR_VLOG("T0 S%d class side", i);
        cWriter.join();
        done = true;
        flusher.join();
        FlushLog();

        std::string content = ReadFile(path);
        EXPECT_EQ(vantor_get_log_size(), content.size());
        const std::regex shape(R"(\d\d-\d\d \d\d:\d\d:\d\d\.\d{6} T(\d) S(\d+) (c|class) side)");
        int next[2] = {0, 0};
        size_t torn = 0;
        for (const std::string& line : Lines(content)) {
            std::smatch m;
            if (!std::regex_match(line, m, shape)) {
                if (torn++ < 3) ADD_FAILURE() << "torn line: " << line;
                continue;
            }
            int t = std::stoi(m[1]);
            ASSERT_EQ(std::stoi(m[2]), next[t]) << "side " << t << " lost a line";
            ++next[t];
        }
        EXPECT_EQ(torn, 0u);
        EXPECT_EQ(next[0], kLines);
        EXPECT_EQ(next[1], kLines);
    });
}

TEST_F(VlogTest, LinesFromManyThreadsNeverInterleave) {
    const std::string path = logPath("radio_log");
    InFreshProcess([&] {
        Vlog* vlog = Vlog::getInstance();
        ASSERT_EQ(vlog->vantor_log_init("radio_log"), 1);
        constexpr int kThreads = 4;
        constexpr int kLines = 3000;
        std::vector<std::thread> threads;
        for (int t = 0; t < kThreads; ++t) {
            threads.emplace_back([t] {
                for (int i = 0; i < kLines; ++i) {
                    // Lengths vary so lines straddle the 1024-byte buffer at every offset.
                    std::string payload(1 + (i * 37 + t * 11) % 300, static_cast<char>('a' + t));
                    if (t % 2 == 0) {
                        VANTOR_VLOG("T%d S%d %s", t, i, payload.c_str());
                    } else {
                        VANTOR_VLOGC("T%d S%d %s", t, i, payload.c_str());
                    }
                }
            });
        }
        for (auto& thread : threads) thread.join();
        FlushLog();
        std::string content = ReadFile(path);
        EXPECT_EQ(vantor_get_log_size(), content.size());
        std::map<int, int> next;
        const std::regex shape(R"(\d\d-\d\d \d\d:\d\d:\d\d\.\d{6} T(\d) S(\d+) ([a-d]+))");
        size_t count = 0;
        for (const std::string& line : Lines(content)) {
            std::smatch m;
            ASSERT_TRUE(std::regex_match(line, m, shape)) << "torn line: " << line;
            int t = std::stoi(m[1]);
            int i = std::stoi(m[2]);
            EXPECT_EQ(i, next[t]) << "thread " << t << " out of order";
            next[t] = i + 1;
            EXPECT_EQ(m[3].str(),
                      std::string(1 + (i * 37 + t * 11) % 300, static_cast<char>('a' + t)));
            ++count;
        }
        EXPECT_EQ(count, static_cast<size_t>(kThreads * kLines));
    });
}

// Four writers, one per way of writing a line, each forcing a rotation now and then while the
// others write: every line ends up whole, once and in its thread's order, in the file or in one of
// its predecessors.
TEST_F(VlogTest, FourWritersAcrossForcedRotationsLoseNothing) {
    const std::string path = logPath("radio_log");
    const std::string old = path + "_old";
    InFreshProcess([&] {
        Vlog* vlog = Vlog::getInstance();
        ASSERT_EQ(vlog->vantor_log_init("radio_log"), 1);
        constexpr int kWriters = 4;
        constexpr int kLines = 2500;
        constexpr int kRotateEvery = 250;

        // Under vlog_lock_mutex: moves the predecessor aside before the next rotation can replace
        // it, so every line stays countable. Half the rotations run here through the rotation
        // step; the other half bring the count to the limit, so that the next line of whichever
        // writer comes first rotates the file.
        std::vector<std::string> predecessors;
        auto keepPredecessor = [&] {
            if (!Exists(old)) return;
            std::string kept = path + ".kept" + std::to_string(predecessors.size());
            EXPECT_EQ(rename(old.c_str(), kept.c_str()), 0);
            predecessors.push_back(kept);
        };
        auto rotateNow = [] {
            uint64_t over = kLimit + 1;
            vantor_check_log_size(Grild_fp, &over);
        };
        int forced = 0;
        auto forceRotation = [&] {
            pthread_mutex_lock(&vlog_lock_mutex);
            keepPredecessor();
            if (forced++ % 2 == 0) {
                rotateNow();
            } else {
                g_log_size = kLimit;
            }
            pthread_mutex_unlock(&vlog_lock_mutex);
        };

        std::vector<std::thread> writers;
        for (int t = 0; t < kWriters; ++t) {
            writers.emplace_back([t, vlog, &forceRotation] {
                char line[400];
                for (int i = 0; i < kLines; ++i) {
                    // Lengths vary so lines straddle the 1024-byte buffer at every offset.
                    std::string payload(1 + (i * 37 + t * 11) % 200, static_cast<char>('a' + t));
                    switch (t) {
                        case 0:
                            VANTOR_VLOG("T%d S%d %s", t, i, payload.c_str());
                            break;
                        case 1:
                            VANTOR_VLOGC("T%d S%d %s", t, i, payload.c_str());
                            break;
                        case 2:
                            snprintf(line, sizeof(line), "T%d S%d %s", t, i, payload.c_str());
                            vlog->vantor_log_print(line);
                            break;
                        default:
                            snprintf(line, sizeof(line), "T%d S%d %s", t, i, payload.c_str());
                            vantor_log_line(line);
                            break;
                    }
                    if (i % kRotateEvery == kRotateEvery - 1) forceRotation();
                }
            });
        }
        for (auto& writer : writers) writer.join();
        // A last rotation puts every line into a predecessor and leaves an empty file.
        pthread_mutex_lock(&vlog_lock_mutex);
        keepPredecessor();
        rotateNow();
        keepPredecessor();
        pthread_mutex_unlock(&vlog_lock_mutex);
        EXPECT_EQ(SizeOf(path), 0);
        EXPECT_EQ(vantor_get_log_size(), 0u);
        EXPECT_EQ(Grild_fp, vlog->fp);
        EXPECT_GE(predecessors.size(), static_cast<size_t>(kWriters * kLines / kRotateEvery / 2))
                << "rotations";

        std::map<int, int> next;
        const std::regex shape(R"(\d\d-\d\d \d\d:\d\d:\d\d\.\d{6} T(\d) S(\d+) ([a-d]+))");
        size_t count = 0;
        for (const std::string& file : predecessors) {
            std::string content = ReadFile(file);
            if (!content.empty()) {
                EXPECT_EQ(content.back(), '\n') << file << " ends mid-line";
            }
            for (const std::string& line : Lines(content)) {
                std::smatch m;
                ASSERT_TRUE(std::regex_match(line, m, shape)) << "torn line: " << line;
                int t = std::stoi(m[1]);
                int i = std::stoi(m[2]);
                ASSERT_EQ(i, next[t]) << "thread " << t << " lost or reordered a line in " << file;
                next[t] = i + 1;
                EXPECT_EQ(m[3].str(),
                          std::string(1 + (i * 37 + t * 11) % 200, static_cast<char>('a' + t)));
                ++count;
            }
        }
        EXPECT_EQ(count, static_cast<size_t>(kWriters * kLines));
    });
}

}  // namespace
}  // namespace vlog_test
