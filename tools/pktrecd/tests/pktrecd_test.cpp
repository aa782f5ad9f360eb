// End-to-end tests of pktrecd: the real program against a fake tcpdump in a fresh device root.
//
// The fake (fake_tcpdump.cpp) records its arguments and pid under the device root and waits for
// SIGTERM, recording who sent it; so each test sees exactly which capture ran with which arguments
// and which process stopped it.

#include <android-base/file.h>
#include <android-base/strings.h>
#include <android-base/unique_fd.h>
#include <cutils/properties.h>
#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <pwd.h>
#include <signal.h>
#include <string.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <iterator>
#include <map>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "testing/ChildProcess.h"
#include "testing/TempDeviceRoot.h"
#include "testing/WaitFor.h"

namespace {

namespace fs = std::filesystem;
using android::base::unique_fd;
using namespace std::chrono_literals;
using testing_support::WaitFor;

constexpr char kPktrecd[] = BIN_DIR "/pktrecd";
constexpr char kFakeTcpdump[] = FAKE_TCPDUMP;

constexpr char kProperty[] = "vendor.tcpdump.output.dir";
// The on-demand directory the tests configure, as on the device.
constexpr char kOutputDir[] = "/data/vendor/tcpdump";
constexpr char kLogDir[] = "/data/vendor/pktrecd/logs";
constexpr char kOnDemandPidFile[] = "/data/vendor/pktrecd/pid_file_on_demand";
constexpr char kOnDemandLockFile[] = "/data/vendor/pktrecd/lock_file_on_demand";
constexpr char kAlwaysOnPidFile[] = "/data/vendor/pktrecd/pid_file_always_on";
constexpr char kAlwaysOnLockFile[] = "/data/vendor/pktrecd/lock_file_always_on";
constexpr char kTestOutput[] = "/test-output";

// One line pktrecd logged, as liblog prints it on the host: "TAG P MM-DD HH:MM:SS PID TID TEXT".
struct LogLine {
    std::string tag;
    char priority;
    pid_t pid;
    std::string message;
};

// pktrecd or the fake, with the log lines it wrote to standard error.
class Process : public testing_support::ChildProcess {
  public:
    using ChildProcess::ChildProcess;

    bool waitExit(std::chrono::milliseconds timeout = 10s) {
        return ChildProcess::waitExit(timeout);
    }
    bool exitedWithZero() const { return exitStatus() == 0; }

    // The log lines on standard error; anything else there fails the test.
    std::vector<LogLine> logLines() const {
        std::vector<LogLine> lines;
        for (const std::string& text : android::base::Split(errorOutput(), "\n")) {
            if (text.empty()) continue;
            // "MM-DD HH:MM:SS.mmm  PID  TID S TAG: MESSAGE", the tag padded to 8 characters.
            std::istringstream fields(text);
            std::string date, time, pid, tid, priority, tag;
            fields >> date >> time >> pid >> tid >> priority;
            std::string rest;
            if (fields.get() == ' ') std::getline(fields, rest);
            const size_t colon = rest.find(": ");
            tag = android::base::Trim(rest.substr(0, colon));
            const std::string message = colon == std::string::npos ? "" : rest.substr(colon + 2);
            if (!fields || colon == std::string::npos || priority.size() != 1 || date.size() != 5 ||
                time.size() != 12 || pid.find_first_not_of("0123456789") != std::string::npos) {
                ADD_FAILURE() << "not a log line: " << text;
                continue;
            }
            lines.push_back({tag, priority[0], std::stoi(pid), message});
        }
        return lines;
    }

    // The messages logged, each checked to be an error with the tag "PKTRECD".
    std::vector<std::string> errors() const {
        std::vector<std::string> messages;
        for (const LogLine& line : logLines()) {
            EXPECT_EQ(line.tag, "PKTRECD") << line.message;
            EXPECT_EQ(line.priority, 'E') << line.message;
            messages.push_back(line.message);
        }
        return messages;
    }
};

// One run of the fake tcpdump.
struct Capture {
    pid_t pid = 0;
    std::vector<std::string> args;
};

class PktrecdTest : public ::testing::Test {
  protected:
    void SetUp() override {
        mRoot.makeDirs(kLogDir);
        mRoot.makeDirs(kOutputDir);
        mRoot.makeDirs(kTestOutput);
        ASSERT_EQ(property_set(kProperty, kOutputDir), 0);
        installFake("/system/bin/tcpdump");
    }

    void TearDown() override {
        // A failed test may leave captures behind; end those still running the fake.
        std::error_code ignored;
        std::string fake = fs::canonical(kFakeTcpdump, ignored).string();
        for (pid_t pid : recordedPids()) {
            if (fs::exists(record(pid, ".terminated"))) continue;
            std::string exe = fs::read_symlink("/proc/" + std::to_string(pid) + "/exe", ignored);
            if (!exe.empty() && exe == fake) ::kill(pid, SIGKILL);
        }
    }

    std::string path(const std::string& devicePath) const { return mRoot.resolve(devicePath); }

    void installFake(const std::string& devicePath) {
        fs::create_directories(fs::path(path(devicePath)).parent_path());
        fs::create_symlink(kFakeTcpdump, path(devicePath));
    }

    std::unique_ptr<Process> start(std::vector<std::string> args) {
        std::string base = path(kTestOutput) + "/" + std::to_string(++mProcessCount);
        return std::make_unique<Process>(std::move(args), base, Process::Streams::kApart,
                                         Process::Group::kCaller);
    }

    // Runs pktrecd to its end, expecting |status|; returns the messages it logged.
    std::vector<std::string> run(std::vector<std::string> options, int status = 0) {
        options.insert(options.begin(), kPktrecd);
        std::unique_ptr<Process> process = start(options);
        EXPECT_TRUE(process->waitExit()) << android::base::Join(options, ' ');
        EXPECT_EQ(process->exitStatus(), status) << android::base::Join(options, ' ');
        return process->errors();
    }

    std::string record(pid_t pid, const char* suffix) const {
        return path("/fake_tcpdump/") + std::to_string(pid) + suffix;
    }

    std::set<pid_t> recordedPids() const {
        std::set<pid_t> pids;
        std::error_code error;
        for (const auto& entry : fs::directory_iterator(path("/fake_tcpdump"), error)) {
            if (entry.path().extension() == ".args") pids.insert(std::stoi(entry.path().stem()));
        }
        return pids;
    }

    // Waits for a capture not returned before and returns it; pid 0 if none came.
    Capture waitForNewCapture() {
        Capture capture;
        WaitFor([&] {
            for (pid_t pid : recordedPids()) {
                if (mSeen.insert(pid).second) {
                    capture.pid = pid;
                    return true;
                }
            }
            return false;
        });
        if (capture.pid == 0) {
            ADD_FAILURE() << "no new capture started";
            return capture;
        }
        std::string args;
        android::base::ReadFileToString(record(capture.pid, ".args"), &args);
        capture.args = android::base::Split(args, "\n");
        capture.args.pop_back();  // after the last line end
        return capture;
    }

    // Waits until |pid| (a fake) got |signal|; returns the sender's pid, or 0 if none came.
    pid_t waitTerminatedBy(pid_t pid, int signal = SIGTERM) {
        std::string record;
        WaitFor([&] {
            return android::base::ReadFileToString(this->record(pid, ".terminated"), &record);
        });
        std::vector<std::string> fields = android::base::Split(record, " ");
        if (fields.size() != 2) return 0;
        EXPECT_EQ(fields[1], std::to_string(signal));
        return std::stoi(fields[0]);
    }

    std::string readFile(const std::string& devicePath) const {
        std::string content;
        if (!android::base::ReadFileToString(path(devicePath), &content)) return "(missing)";
        return content;
    }

    mode_t modeOf(const std::string& devicePath) const {
        struct stat st;
        if (lstat(path(devicePath).c_str(), &st) != 0) return 0;
        return st.st_mode & 07777;
    }

    void makeFile(const std::string& devicePath, mode_t mode) {
        mRoot.writeFile(devicePath, "");
        ASSERT_EQ(chmod(path(devicePath).c_str(), mode), 0) << devicePath;
    }

    bool lockHeld(const std::string& devicePath) const {
        unique_fd fd(open(path(devicePath).c_str(), O_RDONLY | O_CLOEXEC));
        return fd != -1 && flock(fd, LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK;
    }

    // True if |pid| is blocked waiting for the flock on |devicePath|.
    bool waitingOnLock(pid_t pid, const std::string& devicePath) const {
        struct stat st;
        if (stat(path(devicePath).c_str(), &st) != 0) return false;
        std::string locks;
        android::base::ReadFileToString("/proc/locks", &locks);
        // "1: -> FLOCK  ADVISORY  WRITE <pid> <major>:<minor>:<inode> 0 EOF" for a waiter.
        for (const std::string& line : android::base::Split(locks, "\n")) {
            std::istringstream words(line);
            std::vector<std::string> fields{std::istream_iterator<std::string>(words), {}};
            if (fields.size() >= 7 && fields[1] == "->" && fields[2] == "FLOCK" &&
                fields[5] == std::to_string(pid) &&
                android::base::EndsWith(fields[6], ":" + std::to_string(st.st_ino))) {
                return true;
            }
        }
        return false;
    }

    static std::string property() {
        char value[PROPERTY_VALUE_MAX];
        property_get(kProperty, value, "");
        return value;
    }

    // What a file created with mode 0644 gets under this process's umask.
    static mode_t createdMode(mode_t mode) {
        mode_t mask = umask(0);
        umask(mask);
        return mode & ~mask;
    }

    testing_support::TempDeviceRoot mRoot;

  private:
    std::set<pid_t> mSeen;
    int mProcessCount = 0;
};

// The two slots, which behave alike apart from where they write and the rotation.
struct Slot {
    const char* name;
    const char* startOption;
    const char* stopOption;
    const char* pidFile;
    const char* lockFile;
    bool onDemand;

    std::string captureFile() const {
        return onDemand ? std::string(kOutputDir) + "/tcpdump.pcap"
                        : std::string(kLogDir) + "/tcpdump.pcap";
    }
};

void PrintTo(const Slot& slot, std::ostream* out) {
    *out << slot.name;
}

const Slot kSlots[] = {
        {"OnDemand", "-so", "-ko", kOnDemandPidFile, kOnDemandLockFile, true},
        {"AlwaysOn", "-sa", "-ka", kAlwaysOnPidFile, kAlwaysOnLockFile, false},
};

class PktrecdSlotTest : public PktrecdTest, public ::testing::WithParamInterface<Slot> {};

TEST_P(PktrecdSlotTest, StartRunsCaptureUntilStopped) {
    const Slot& slot = GetParam();
    std::unique_ptr<Process> starter = start({kPktrecd, slot.startOption});
    Capture capture = waitForNewCapture();
    ASSERT_NE(capture.pid, 0);

    // The on-demand capture file is opened by pktrecd and handed over as tcpdump's standard
    // output; the always-on files are named by tcpdump in pktrecd's own directory.
    std::vector<std::string> expected = {path("/system/bin/tcpdump"), "-i", "any", "-w",
                                         slot.onDemand ? "-" : path(slot.captureFile())};
    if (!slot.onDemand) expected.insert(expected.end(), {"-W", "5", "-C", "10"});
    EXPECT_EQ(capture.args, expected);
    EXPECT_EQ(readFile(slot.captureFile()), "fake capture " + std::to_string(capture.pid) + "\n");
    EXPECT_EQ(readFile(slot.pidFile), std::to_string(capture.pid));
    EXPECT_TRUE(starter->running());
    EXPECT_TRUE(lockHeld(slot.lockFile));
    EXPECT_EQ(modeOf(slot.lockFile), 0700u);
    EXPECT_EQ(modeOf(slot.captureFile()), slot.onDemand ? createdMode(0644) : 0600u);

    std::unique_ptr<Process> stopper = start({kPktrecd, slot.stopOption});
    ASSERT_TRUE(stopper->waitExit());
    EXPECT_TRUE(stopper->exitedWithZero());
    EXPECT_EQ(stopper->errors(), std::vector<std::string>{});
    EXPECT_EQ(waitTerminatedBy(capture.pid), stopper->pid());

    ASSERT_TRUE(starter->waitExit());
    EXPECT_TRUE(starter->exitedWithZero());
    EXPECT_EQ(starter->errors(), std::vector<std::string>{});
    EXPECT_EQ(readFile(slot.pidFile), "");
    EXPECT_FALSE(lockHeld(slot.lockFile));
    EXPECT_EQ(modeOf(slot.captureFile()), 0644u);
    EXPECT_EQ(property(), slot.onDemand ? "" : kOutputDir);
}

TEST_P(PktrecdSlotTest, StopWithNoCaptureSignalsNothing) {
    const Slot& slot = GetParam();
    std::unique_ptr<Process> victim = start({kFakeTcpdump, "victim"});
    ASSERT_EQ(waitForNewCapture().pid, victim->pid());
    // As left by an earlier capture that ended, with a pid since taken by another process.
    makeFile(slot.lockFile, 0700);
    mRoot.writeFile(slot.pidFile, std::to_string(victim->pid()));
    makeFile(slot.captureFile(), 0600);

    EXPECT_EQ(run({slot.stopOption}), std::vector<std::string>{});
    EXPECT_EQ(readFile(slot.pidFile), "");
    EXPECT_EQ(modeOf(slot.captureFile()), 0644u);
    EXPECT_EQ(property(), slot.onDemand ? "" : kOutputDir);

    // Had the stop signalled the victim, its record would name the stopper rather than this test.
    ::kill(victim->pid(), SIGTERM);
    EXPECT_EQ(waitTerminatedBy(victim->pid()), getpid());
}

INSTANTIATE_TEST_SUITE_P(Slots, PktrecdSlotTest, ::testing::ValuesIn(kSlots),
                         [](const ::testing::TestParamInfo<Slot>& info) {
                             return std::string(info.param.name);
                         });

TEST_F(PktrecdTest, SecondStartWaitsForTheRunningCapture) {
    std::unique_ptr<Process> first = start({kPktrecd, "-so"});
    Capture firstCapture = waitForNewCapture();
    ASSERT_NE(firstCapture.pid, 0);

    std::unique_ptr<Process> second = start({kPktrecd, "-so"});
    ASSERT_TRUE(WaitFor([&] { return waitingOnLock(second->pid(), kOnDemandLockFile); }));
    EXPECT_EQ(recordedPids().size(), 1u);
    EXPECT_EQ(readFile(kOnDemandPidFile), std::to_string(firstCapture.pid));

    std::unique_ptr<Process> firstStop = start({kPktrecd, "-ko"});
    ASSERT_TRUE(firstStop->waitExit());
    EXPECT_EQ(waitTerminatedBy(firstCapture.pid), firstStop->pid());
    ASSERT_TRUE(first->waitExit());
    EXPECT_TRUE(first->exitedWithZero());

    // The second starter read the directory before it waited, so the cleared property does not
    // matter to it; its capture is recorded in the pid file.
    Capture secondCapture = waitForNewCapture();
    ASSERT_NE(secondCapture.pid, 0);
    EXPECT_EQ(secondCapture.args, firstCapture.args);
    EXPECT_EQ(readFile(kOnDemandPidFile), std::to_string(secondCapture.pid));

    std::unique_ptr<Process> secondStop = start({kPktrecd, "-ko"});
    ASSERT_TRUE(secondStop->waitExit());
    EXPECT_EQ(waitTerminatedBy(secondCapture.pid), secondStop->pid());
    ASSERT_TRUE(second->waitExit());
    EXPECT_TRUE(second->exitedWithZero());
    EXPECT_EQ(readFile(kOnDemandPidFile), "");
    EXPECT_EQ(first->errors(), std::vector<std::string>{});
    EXPECT_EQ(second->errors(), std::vector<std::string>{});
}

TEST_F(PktrecdTest, CaptureKeepsTheSlotLockedAfterItsStarterDies) {
    std::unique_ptr<Process> starter = start({kPktrecd, "-sa"});
    Capture capture = waitForNewCapture();
    ASSERT_NE(capture.pid, 0);
    ::kill(starter->pid(), SIGKILL);
    ASSERT_TRUE(starter->waitExit());

    EXPECT_TRUE(lockHeld(kAlwaysOnLockFile));
    std::unique_ptr<Process> stopper = start({kPktrecd, "-ka"});
    ASSERT_TRUE(stopper->waitExit());
    EXPECT_EQ(stopper->errors(), std::vector<std::string>{});
    EXPECT_EQ(waitTerminatedBy(capture.pid), stopper->pid());
    EXPECT_TRUE(WaitFor([&] { return !lockHeld(kAlwaysOnLockFile); }));
    EXPECT_EQ(readFile(kAlwaysOnPidFile), "");
}

// Ctrl-C at a terminal reaches the starter's process group, which the capture has left: the
// starter hands it on, and the capture ends as it did when both shared the group.
TEST_F(PktrecdTest, TerminalSignalsToTheStarterReachTheCapture) {
    for (int signal : {SIGINT, SIGHUP}) {
        SCOPED_TRACE(strsignal(signal));
        std::unique_ptr<Process> starter = start({kPktrecd, "-sa"});
        Capture capture = waitForNewCapture();
        ASSERT_NE(capture.pid, 0);
        EXPECT_EQ(getpgid(capture.pid), capture.pid);
        starter->kill(signal);
        EXPECT_EQ(waitTerminatedBy(capture.pid, signal), starter->pid());
        ASSERT_TRUE(starter->waitExit());
        EXPECT_TRUE(starter->exitedWithZero());
        EXPECT_EQ(readFile(kAlwaysOnPidFile), "");
        EXPECT_FALSE(lockHeld(kAlwaysOnLockFile));
    }
}

// A user made for the test (a uid no account has), the way the pktrecd of a phone runs as a user
// of its own; and the command line that runs |command| as that user, with |environment| added.
class PktrecdUserTest : public PktrecdTest {
  protected:
    void SetUp() override {
        if (geteuid() != 0) GTEST_SKIP() << "needs root, to run pktrecd as a user made for it";
        if (access(kSetpriv, X_OK) != 0) GTEST_SKIP() << kSetpriv << " is missing";
        PktrecdTest::SetUp();
        mUser = 61000 + getpid() % 1000;
        while (getpwuid(mUser) != nullptr) ++mUser;
        // What the phone's boot scripts provide: the program's folders, owned by its user.
        ASSERT_EQ(chmod(mRoot.path().c_str(), 0711), 0);
        mRoot.makeDirs("/fake_tcpdump");
        for (const char* folder :
             {"/data", "/data/vendor", "/data/vendor/pktrecd", kLogDir, "/fake_tcpdump"}) {
            ASSERT_EQ(chown(path(folder).c_str(), mUser, mUser), 0) << folder;
        }
    }

    std::vector<std::string> asUser(const std::vector<std::string>& command,
                                    const std::string& environment = "") const {
        const std::string id = std::to_string(mUser);
        std::vector<std::string> args = {kSetpriv, "--reuid=" + id, "--regid=" + id,
                                         "--clear-groups"};
        if (!environment.empty()) args.insert(args.end(), {"/usr/bin/env", environment});
        args.insert(args.end(), command.begin(), command.end());
        return args;
    }

    // True if the test's user cannot list /proc/<pid>/fd.
    bool hiddenFromUser(pid_t pid) const {
        pid_t child = fork();
        if (child == 0) {
            if (setgid(mUser) != 0 || setuid(mUser) != 0) _exit(2);
            DIR* dir = opendir(("/proc/" + std::to_string(pid) + "/fd").c_str());
            _exit(dir == nullptr && errno == EACCES ? 0 : 1);
        }
        int status = 0;
        return child > 0 && waitpid(child, &status, 0) == child && WIFEXITED(status) &&
               WEXITSTATUS(status) == 0;
    }

    static constexpr char kSetpriv[] = "/usr/bin/setpriv";
    static constexpr char kUndumpable[] = "FAKE_TCPDUMP_UNDUMPABLE=1";
    uid_t mUser = 0;
};

// A capture that is not dumpable (as a tcpdump with file capabilities is) hides its descriptors
// from a stop of the same user: the stop tells it by the process group it leads, signals it, and
// refuses a process that leads none; a stop that refuses keeps the pid file and exits 1.
TEST_F(PktrecdUserTest, StopStopsACaptureItCannotLookInto) {
    std::unique_ptr<Process> starter = start(asUser({kPktrecd, "-sa"}, kUndumpable));
    Capture capture = waitForNewCapture();
    ASSERT_NE(capture.pid, 0);
    ASSERT_TRUE(hiddenFromUser(capture.pid));
    // Hidden alike, but in the test's own process group.
    std::unique_ptr<Process> victim = start(asUser({kFakeTcpdump, "victim"}, kUndumpable));
    ASSERT_EQ(waitForNewCapture().pid, victim->pid());
    ASSERT_TRUE(hiddenFromUser(victim->pid()));
    const std::string victimPid = std::to_string(victim->pid());

    mRoot.writeFile(kAlwaysOnPidFile, victimPid);
    std::unique_ptr<Process> refused = start(asUser({kPktrecd, "-ka"}));
    ASSERT_TRUE(refused->waitExit());
    EXPECT_EQ(refused->exitStatus(), 1);
    EXPECT_EQ(refused->errors(), std::vector<std::string>{"Not signalling " + victimPid +
                                                          ": not a capture of this slot"});
    EXPECT_EQ(readFile(kAlwaysOnPidFile), victimPid);

    mRoot.writeFile(kAlwaysOnPidFile, std::to_string(capture.pid));
    std::unique_ptr<Process> stopper = start(asUser({kPktrecd, "-ka"}));
    ASSERT_TRUE(stopper->waitExit());
    EXPECT_TRUE(stopper->exitedWithZero());
    EXPECT_EQ(stopper->errors(), std::vector<std::string>{});
    EXPECT_EQ(waitTerminatedBy(capture.pid), stopper->pid());
    ASSERT_TRUE(starter->waitExit());
    EXPECT_TRUE(starter->exitedWithZero());
    EXPECT_EQ(readFile(kAlwaysOnPidFile), "");
    EXPECT_FALSE(lockHeld(kAlwaysOnLockFile));

    ::kill(victim->pid(), SIGTERM);
    EXPECT_EQ(waitTerminatedBy(victim->pid()), getpid());
}

TEST_F(PktrecdTest, StopSignalsNothingButTheSlotsCapture) {
    std::unique_ptr<Process> starter = start({kPktrecd, "-sa"});
    Capture capture = waitForNewCapture();
    ASSERT_NE(capture.pid, 0);
    std::unique_ptr<Process> victim = start({kFakeTcpdump, "victim"});
    ASSERT_EQ(waitForNewCapture().pid, victim->pid());
    const std::string victimPid = std::to_string(victim->pid());

    const struct {
        std::string pidFile;
        std::string message;
    } cases[] = {
            {"", "Cannot find tcpdump process"},
            {"0", "Cannot find tcpdump process"},
            {"none", "Cannot find tcpdump process"},
            {"-1", "Cannot find tcpdump process"},
            {victimPid, "Not signalling " + victimPid + ": not a capture of this slot"},
            {"0" + victimPid + "\n",
             "Not signalling " + victimPid + ": not a capture of this slot"},
            {"99999999999", "Not signalling 99999999999: not a capture of this slot"},
    };
    // A stop that signals nothing while the slot is busy exits 1 and leaves the pid file as it
    // is: a capture running is never left without its record.
    for (const auto& c : cases) {
        SCOPED_TRACE("pid file \"" + c.pidFile + "\"");
        mRoot.writeFile(kAlwaysOnPidFile, c.pidFile);
        EXPECT_EQ(run({"-ka"}, 1), std::vector<std::string>{c.message});
        EXPECT_EQ(readFile(kAlwaysOnPidFile), c.pidFile);
    }
    // With the on-demand lock file missing nothing shows the victim to be a capture.
    mRoot.writeFile(kOnDemandPidFile, victimPid);
    EXPECT_EQ(run({"-ko"}, 1), std::vector<std::string>{"Not signalling " + victimPid +
                                                        ": not a capture of this slot"});
    EXPECT_EQ(readFile(kOnDemandPidFile), victimPid);

    // Only the first line counts. Had an earlier stop signalled the capture, its record would
    // name that stop.
    mRoot.writeFile(kAlwaysOnPidFile, std::to_string(capture.pid) + "\n12345\n");
    std::unique_ptr<Process> stopper = start({kPktrecd, "-ka"});
    ASSERT_TRUE(stopper->waitExit());
    EXPECT_EQ(stopper->errors(), std::vector<std::string>{});
    EXPECT_EQ(waitTerminatedBy(capture.pid), stopper->pid());
    EXPECT_TRUE(starter->waitExit());

    ::kill(victim->pid(), SIGTERM);
    EXPECT_EQ(waitTerminatedBy(victim->pid()), getpid());
}

TEST_F(PktrecdTest, LooksForTcpdumpInBinThenXbin) {
    const std::string notFound = "execv error:2,No such file or directory";
    const struct {
        const char* name;
        bool binIsPlainFile;  // else missing
        bool xbinIsFake;      // else missing
        std::vector<std::string> errors;
    } cases[] = {
            {"only xbin", false, true, {notFound}},
            {"bin not executable", true, true, {"execv error:13,Permission denied"}},
            {"neither", false, false, {notFound, notFound}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(path("/system"));
        fs::create_directories(path("/system/bin"));
        if (c.binIsPlainFile) makeFile("/system/bin/tcpdump", 0644);
        if (c.xbinIsFake) installFake("/system/xbin/tcpdump");

        std::unique_ptr<Process> starter = start({kPktrecd, "-sa"});
        if (c.xbinIsFake) {
            Capture capture = waitForNewCapture();
            ASSERT_NE(capture.pid, 0);
            ASSERT_FALSE(capture.args.empty());
            EXPECT_EQ(capture.args[0], path("/system/xbin/tcpdump"));
            EXPECT_EQ(readFile(kAlwaysOnPidFile), std::to_string(capture.pid));
            EXPECT_EQ(run({"-ka"}), std::vector<std::string>{});
        }
        ASSERT_TRUE(starter->waitExit());
        EXPECT_TRUE(starter->exitedWithZero());
        EXPECT_EQ(starter->errors(), c.errors);
        for (const LogLine& line : starter->logLines()) {
            EXPECT_NE(line.pid, starter->pid()) << "logged by the starter, not its child";
        }
        EXPECT_EQ(readFile(kAlwaysOnPidFile), "");
    }
    EXPECT_EQ(recordedPids().size(), 2u);
}

TEST_F(PktrecdTest, StopOpensUpOnlyCaptureFiles) {
    makeFile(kAlwaysOnLockFile, 0700);
    makeFile(kOnDemandLockFile, 0700);
    const std::string logs = std::string(kLogDir) + "/";
    const struct {
        std::string name;
        mode_t before;
        mode_t after;
    } files[] = {
            {"tcpdump.pcap", 0600, 0644},  {"tcpdump.pcap1", 0666, 0644},
            {"old-tcpdump", 0600, 0644},   {"other.log", 0600, 0600},
            {"TCPDUMP.pcap2", 0600, 0600},
    };
    for (const auto& file : files) makeFile(logs + file.name, file.before);
    mRoot.makeDirs(logs + "tcpdump.d");
    ASSERT_EQ(chmod(path(logs + "tcpdump.d").c_str(), 0700), 0);
    // Links to files elsewhere stay as they are, whatever their names.
    makeFile("/elsewhere/tcpdump.pcap", 0600);
    makeFile("/elsewhere/on-demand", 0600);
    fs::create_symlink(path("/elsewhere/tcpdump.pcap"), path(logs + "tcpdump.link"));
    fs::create_symlink(path("/elsewhere/on-demand"),
                       path(std::string(kOutputDir) + "/tcpdump.pcap"));

    EXPECT_EQ(run({"-ka", "ignored"}), std::vector<std::string>{});
    for (const auto& file : files) EXPECT_EQ(modeOf(logs + file.name), file.after) << file.name;
    EXPECT_EQ(modeOf(logs + "tcpdump.d"), 0700u);
    EXPECT_EQ(modeOf("/elsewhere/tcpdump.pcap"), 0600u);

    EXPECT_EQ(run({"-ko"}), std::vector<std::string>{});
    EXPECT_EQ(modeOf("/elsewhere/on-demand"), 0600u);

    // With no directory configured there is no capture file: "/tcpdump.pcap" is not one.
    ASSERT_EQ(property_set(kProperty, ""), 0);
    makeFile("/tcpdump.pcap", 0600);
    EXPECT_EQ(run({"-ko"}), std::vector<std::string>{});
    EXPECT_EQ(modeOf("/tcpdump.pcap"), 0600u);
}

// A pid file naming a starter, whether it waits on its capture or on the lock: the stop signals
// neither, so no capture loses the starter that waits on it.
TEST_F(PktrecdTest, StopNeverSignalsAStarter) {
    std::unique_ptr<Process> starter = start({kPktrecd, "-so"});
    Capture capture = waitForNewCapture();
    ASSERT_NE(capture.pid, 0);
    std::unique_ptr<Process> waiting = start({kPktrecd, "-so"});
    ASSERT_TRUE(WaitFor([&] { return waitingOnLock(waiting->pid(), kOnDemandLockFile); }));

    for (pid_t named : {starter->pid(), waiting->pid()}) {
        const std::string pid = std::to_string(named);
        SCOPED_TRACE("pid file names " + pid);
        mRoot.writeFile(kOnDemandPidFile, pid);
        EXPECT_EQ(run({"-ko"}, 1), std::vector<std::string>{"Not signalling " + pid +
                                                            ": not a capture of this slot"});
    }
    EXPECT_TRUE(starter->running());
    EXPECT_TRUE(waiting->running());
    EXPECT_FALSE(fs::exists(record(capture.pid, ".terminated")));

    // Both are still at work: the capture stops when named, and its starter hands the slot on.
    mRoot.writeFile(kOnDemandPidFile, std::to_string(capture.pid));
    std::unique_ptr<Process> stopper = start({kPktrecd, "-ko"});
    ASSERT_TRUE(stopper->waitExit());
    EXPECT_EQ(waitTerminatedBy(capture.pid), stopper->pid());
    ASSERT_TRUE(starter->waitExit());
    EXPECT_TRUE(starter->exitedWithZero());
    Capture next = waitForNewCapture();
    ASSERT_NE(next.pid, 0);
    EXPECT_EQ(readFile(kOnDemandPidFile), std::to_string(next.pid));
    std::unique_ptr<Process> nextStopper = start({kPktrecd, "-ko"});
    ASSERT_TRUE(nextStopper->waitExit());
    EXPECT_EQ(waitTerminatedBy(next.pid), nextStopper->pid());
    ASSERT_TRUE(waiting->waitExit());
    EXPECT_TRUE(waiting->exitedWithZero());
}

// Symbolic links in place of the pid, lock and on-demand capture files are not followed: the
// file they name is neither locked, truncated nor written.
TEST_F(PktrecdTest, FilesAreNeverOpenedThroughALink) {
    const std::string target = "/elsewhere/precious";
    mRoot.writeFile(target, "precious");
    ASSERT_EQ(chmod(path(target).c_str(), 0644), 0);
    fs::create_symlink(path(target), path(kAlwaysOnLockFile));
    fs::create_symlink(path(target), path(kAlwaysOnPidFile));

    EXPECT_EQ(run({"-sa"}),
              std::vector<std::string>{"Lock file error:40,Too many levels of symbolic links"});
    EXPECT_TRUE(recordedPids().empty());
    EXPECT_EQ(run({"-ka"}, 1), std::vector<std::string>{"Cannot open file"});
    EXPECT_EQ(readFile(target), "precious");

    // With a real lock file the capture could not record itself, so it does not start: nothing
    // could stop it.
    fs::remove(path(kAlwaysOnLockFile));
    EXPECT_EQ(run({"-sa"}), std::vector<std::string>{"Cannot open file"});
    EXPECT_TRUE(recordedPids().empty());
    EXPECT_FALSE(lockHeld(kAlwaysOnLockFile));

    // Planted where the on-demand capture goes, by anyone who can write the directory.
    const std::string capturePath = std::string(kOutputDir) + "/tcpdump.pcap";
    fs::create_symlink(path(target), path(capturePath));
    EXPECT_EQ(run({"-so"}),
              std::vector<std::string>{"Capture file error:40,Too many levels of symbolic links"});
    EXPECT_TRUE(recordedPids().empty());
    EXPECT_EQ(readFile(kOnDemandPidFile), "");
    EXPECT_EQ(readFile(target), "precious");
    EXPECT_EQ(modeOf(target), 0644u);
}

TEST_F(PktrecdTest, FailuresAreLogged) {
    {
        SCOPED_TRACE("-so without an output directory");
        ASSERT_EQ(property_set(kProperty, ""), 0);
        EXPECT_EQ(run({"-so"}), std::vector<std::string>{"Cannot get output dir"});
        EXPECT_FALSE(fs::exists(path(kOnDemandLockFile)));
        EXPECT_TRUE(recordedPids().empty());
    }
    {
        SCOPED_TRACE("-ko while the slot is busy but no pid is recorded");
        makeFile(kOnDemandLockFile, 0700);
        unique_fd lock(open(path(kOnDemandLockFile).c_str(), O_RDONLY | O_CLOEXEC));
        ASSERT_EQ(flock(lock, LOCK_EX | LOCK_NB), 0);
        EXPECT_EQ(run({"-ko"}, 1), std::vector<std::string>{"Cannot open file"});
        EXPECT_FALSE(fs::exists(path(kOnDemandPidFile)));
    }
    {
        SCOPED_TRACE("-ka without the log directory");
        makeFile(kAlwaysOnLockFile, 0700);
        fs::remove_all(path(kLogDir));
        EXPECT_EQ(run({"-ka"}), std::vector<std::string>{"Failed to open " + path(kLogDir) + "/"});
        EXPECT_EQ(readFile(kAlwaysOnPidFile), "");
    }
    {
        SCOPED_TRACE("-sa without its directory");
        fs::remove_all(path("/data/vendor/pktrecd"));
        EXPECT_EQ(run({"-sa"}),
                  std::vector<std::string>{"Lock file error:2,No such file or directory"});
        EXPECT_TRUE(recordedPids().empty());
    }
}

// Every file under the device root with its mode and content, but the tests' own output.
std::map<std::string, std::string> snapshot(const std::string& root) {
    std::map<std::string, std::string> files;
    for (const auto& entry : fs::recursive_directory_iterator(root)) {
        std::string name = entry.path().string().substr(root.size());
        if (android::base::StartsWith(name, kTestOutput)) continue;
        struct stat st;
        lstat(entry.path().c_str(), &st);
        std::string content;
        if (S_ISREG(st.st_mode)) android::base::ReadFileToString(entry.path(), &content);
        files[name] = std::to_string(st.st_mode) + ":" + content;
    }
    return files;
}

TEST_F(PktrecdTest, UnknownOrNoOptionDoesNothing) {
    const auto before = snapshot(mRoot.path());
    const std::vector<std::vector<std::string>> invocations = {
            {kPktrecd},        {kPktrecd, ""},          {kPktrecd, "-x"},   {kPktrecd, "so"},
            {kPktrecd, "-SO"}, {kPktrecd, "-s"},        {kPktrecd, "--so"}, {kPktrecd, "-so "},
            {kPktrecd, "-h"},  {kPktrecd, "-x", "-so"},
    };
    for (const auto& invocation : invocations) {
        SCOPED_TRACE(android::base::Join(invocation, ' '));
        std::unique_ptr<Process> process = start(invocation);
        ASSERT_TRUE(process->waitExit());
        EXPECT_TRUE(process->exitedWithZero());
        EXPECT_EQ(process->output(), "");
        EXPECT_EQ(process->errorOutput(), "");
    }
    EXPECT_EQ(snapshot(mRoot.path()), before);
}

TEST_F(PktrecdTest, HelpPrintsUsageAndTouchesNothing) {
    const auto before = snapshot(mRoot.path());
    std::unique_ptr<Process> process = start({kPktrecd, "--help"});
    ASSERT_TRUE(process->waitExit());
    EXPECT_TRUE(process->exitedWithZero());
    std::string usage = process->output();
    EXPECT_TRUE(android::base::StartsWith(usage, "Usage: pktrecd")) << usage;
    for (const char* option : {"-so", "-ko", "-sa", "-ka", kProperty}) {
        EXPECT_NE(usage.find(option), std::string::npos) << option;
    }
    EXPECT_EQ(process->errorOutput(), "");
    EXPECT_EQ(snapshot(mRoot.path()), before);
}

}  // namespace
