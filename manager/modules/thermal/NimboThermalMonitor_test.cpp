// NimboThermalMonitor, ThermalZone and CoolingDevice against sysfs files laid out in a temporary
// device root. A start() always leads to one check at once, and with zones present to one
// callback from Unknown, so most tests drive checks by stopping and starting the monitor.

#include "NimboThermalMonitor.h"

#include <android/log.h>
#include <dirent.h>
#include <gtest/gtest.h>
#include <testing/LogCapture.h>
#include <testing/TempDeviceRoot.h>
#include <testing/WaitFor.h>
#include <unistd.h>

#include <climits>
#include <filesystem>
#include <thread>

namespace android {
namespace NimboManager {
namespace {

using Condition = NimboThermalMonitor::Condition;
using testing_support::WaitFor;

constexpr const char* kTag = "NimboThermalMonitor";
constexpr const char* kThermal = "/sys/class/thermal";

// The zones the daemon watches.
const std::vector<NimboThermalMonitor::Configuration> kZones = {
        {"s2mpb04_tz", 1, {60000, 70000, 80000}}, {"kpx_cpu", 1, {65000, 75000, 85000}},
        {"kpx_ipu1", 1, {65000, 75000, 85000}},   {"kpx_ipu2", 1, {65000, 75000, 85000}},
        {"kpx_lpddr", 1, {65000, 75000, 85000}},
};

struct Change {
    Condition from;
    Condition to;
};

class ThermalMonitorTest : public ::testing::Test {
  protected:
    std::string entry(const std::string& name) { return std::string(kThermal) + "/" + name; }
    void zone(int index, const std::string& type, const std::string& temp) {
        const std::string dir = entry("thermal_zone" + std::to_string(index));
        root.writeFile(dir + "/type", type);
        root.writeFile(dir + "/temp", temp);
    }
    // Rewrites the reading in place, as the kernel does: the monitor's descriptor sees it.
    void setTemp(int index, const std::string& temp) {
        root.writeFile(entry("thermal_zone" + std::to_string(index)) + "/temp", temp);
    }
    void cooling(int index, const std::string& type, const std::string& maxState,
                 const std::string& curState) {
        const std::string dir = entry("cooling_device" + std::to_string(index));
        root.writeFile(dir + "/type", type);
        root.writeFile(dir + "/max_state", maxState);
        root.writeFile(dir + "/cur_state", curState);
    }
    void setCurState(int index, const std::string& state) {
        root.writeFile(entry("cooling_device" + std::to_string(index)) + "/cur_state", state);
    }
    void clearThermalDir() {
        std::filesystem::remove_all(root.resolve(kThermal));
        root.makeDirs(kThermal);
    }

    // Opens |target| with a callback that records every change.
    void open(NimboThermalMonitor& target,
              const std::vector<NimboThermalMonitor::Configuration>& zones = kZones) {
        target.registerCallback([this](Condition from, Condition to) {
            std::lock_guard<std::mutex> lock(mLock);
            mChanges.push_back({from, to});
        });
        ASSERT_EQ(target.open(zones, "kpx"), 0);
    }
    size_t changeCount() {
        std::lock_guard<std::mutex> lock(mLock);
        return mChanges.size();
    }
    // Waits for the next change not yet seen.
    Change nextChange(std::chrono::milliseconds timeout = std::chrono::seconds(10)) {
        EXPECT_TRUE(WaitFor([&] { return changeCount() > mSeen; }, timeout)) << logs.dump();
        std::lock_guard<std::mutex> lock(mLock);
        if (mChanges.size() <= mSeen) return {Condition::Unknown, Condition::Unknown};
        return mChanges[mSeen++];
    }
    // One check of the current readings: the condition it reports on the way from Unknown.
    Condition checkOnce() {
        monitor.stop();
        monitor.start();
        Change change = nextChange();
        EXPECT_EQ(change.from, Condition::Unknown);
        return change.to;
    }
    size_t checks() { return logs.count("monitor: checking condition"); }

    testing_support::ScopedLogCapture logs;
    testing_support::TempDeviceRoot root;
    NimboThermalMonitor monitor;
    std::mutex mLock;
    std::vector<Change> mChanges;
    size_t mSeen = 0;
};

TEST_F(ThermalMonitorTest, ThresholdsAtTheirEdgesForBothKindsOfZone) {
    zone(0, "s2mpb04_tz\n", "0\n");
    zone(1, "kpx_cpu\n", "0\n");
    open(monitor);
    struct Case {
        const char* pmic;  // s2mpb04_tz: Medium from 60000, High 70000, Critical 80000
        const char* cpu;   // kpx_cpu: Medium from 65000, High 75000, Critical 85000
        Condition expected;
    };
    const Case cases[] = {
            {"59999\n", "0\n", Condition::Low},
            {"60000\n", "0\n", Condition::Medium},
            {"69999\n", "0\n", Condition::Medium},
            {"70000\n", "0\n", Condition::High},
            {"79999\n", "0\n", Condition::High},
            {"80000\n", "0\n", Condition::Critical},
            {"250000\n", "0\n", Condition::Critical},
            {"0\n", "64999\n", Condition::Low},
            {"0\n", "65000\n", Condition::Medium},
            {"0\n", "74999\n", Condition::Medium},
            {"0\n", "75000\n", Condition::High},
            {"0\n", "84999\n", Condition::High},
            {"0\n", "85000\n", Condition::Critical},
            {"-7000\n", "0\n", Condition::Low},
            {"60000\n", "75000\n", Condition::High},
            {"80000\n", "66000\n", Condition::Critical},
            // An unreadable zone reads -1: Low.
            {"", "65000\n", Condition::Medium},
            {"", "", Condition::Low},
    };
    for (const Case& c : cases) {
        setTemp(0, c.pmic);
        setTemp(1, c.cpu);
        EXPECT_EQ(checkOnce(), c.expected) << "s2mpb04_tz " << c.pmic << " kpx_cpu " << c.cpu;
    }
    // The zones in configuration order, two decimals; the missing zones are left out.
    EXPECT_TRUE(logs.contains(ANDROID_LOG_INFO, kTag, "(Medium) s2mpb04_tz: 60.00, kpx_cpu: 0.00"));
    EXPECT_TRUE(
            logs.contains(ANDROID_LOG_INFO, kTag, "(Critical) s2mpb04_tz: 80.00, kpx_cpu: 66.00"));
    EXPECT_TRUE(logs.contains(ANDROID_LOG_INFO, kTag, "(Low) s2mpb04_tz: -0.00, kpx_cpu: -0.00"));
    for (const char* name : {"kpx_ipu1", "kpx_ipu2", "kpx_lpddr"}) {
        EXPECT_TRUE(logs.contains(ANDROID_LOG_WARN, kTag,
                                  std::string("Could not open zone '") + name + "'(-1)"));
    }
}

TEST_F(ThermalMonitorTest, ReadingsComeFromTheDescriptorsOpenedOnceTimesTheMultiplier) {
    zone(4, "kpx_cpu\n", "66\n");
    // The monitor keeps pointers into its configuration.
    static const std::vector<NimboThermalMonitor::Configuration> kScaled = {
            {"kpx_cpu", 1000, {65000, 75000, 85000}}};
    open(monitor, kScaled);
    EXPECT_EQ(checkOnce(), Condition::Medium);
    setTemp(4, "100\n");
    EXPECT_EQ(checkOnce(), Condition::Critical);
    // A file put in the old one's place is not looked at: the zone is not opened again.
    const std::string temp = root.resolve(entry("thermal_zone4") + "/temp");
    ASSERT_EQ(unlink(temp.c_str()), 0);
    root.writeFile(entry("thermal_zone4") + "/temp", "1\n");
    EXPECT_EQ(checkOnce(), Condition::Critical);
    EXPECT_TRUE(logs.contains(ANDROID_LOG_INFO, kTag, "(Critical) kpx_cpu: 100.00"));
}

TEST_F(ThermalMonitorTest, CoolingDeviceStatesCombineWithTheZones) {
    zone(0, "kpx_cpu\n", "30000\n");
    cooling(0, "kpx\n", "5\n", "0\n");
    open(monitor);
    struct Case {
        const char* curState;
        const char* zoneTemp;
        Condition expected;
    };
    const Case cases[] = {
            {"3\n", "30000\n", Condition::Medium}, {"4\n", "30000\n", Condition::High},
            {"5\n", "30000\n", Condition::Low},    {"0\n", "30000\n", Condition::Low},
            {"12\n", "30000\n", Condition::Low},   {"", "30000\n", Condition::Low},
            {"3\n", "76000\n", Condition::High},   {"4\n", "90000\n", Condition::Critical},
    };
    for (const Case& c : cases) {
        setCurState(0, c.curState);
        setTemp(0, c.zoneTemp);
        EXPECT_EQ(checkOnce(), c.expected) << "cur_state " << c.curState;
        EXPECT_EQ(monitor.getCondition(), c.expected) << "cur_state " << c.curState;
    }
    EXPECT_TRUE(
            logs.contains(ANDROID_LOG_INFO, kTag, "Cooling Device: kpx cur_state 4 max_state 5"));
    EXPECT_TRUE(
            logs.contains(ANDROID_LOG_INFO, kTag, "Cooling Device: kpx cur_state -1 max_state 5"));
}

TEST_F(ThermalMonitorTest, WithoutZonesEveryCheckIsUnknownAndNothingIsReported) {
    zone(0, "battery\n", "90000\n");
    cooling(0, "kpx\n", "5\n", "4\n");
    monitor.setPeriod(std::chrono::milliseconds(10));
    open(monitor);
    monitor.start();
    ASSERT_TRUE(WaitFor([&] { return logs.count("(Unknown) ") >= 3; }));
    EXPECT_EQ(changeCount(), 0u);
    // The cooling device alone decides.
    EXPECT_EQ(monitor.getCondition(), Condition::High);
    setCurState(0, "3\n");
    EXPECT_EQ(monitor.getCondition(), Condition::Medium);
    monitor.stop();
    EXPECT_EQ(monitor.getCondition(), Condition::Medium);
    EXPECT_EQ(changeCount(), 0u);
}

TEST_F(ThermalMonitorTest, FirstCheckAfterEachStartReportsAChangeFromUnknownAndStoppedReadsZones) {
    zone(0, "kpx_ipu2\n", "70000\n");
    cooling(0, "kpx\n", "5\n", "0\n");
    // The callback runs without the monitor's lock: it can ask for the condition.
    std::vector<Condition> seenInCallback;
    monitor.registerCallback([&](Condition from, Condition to) {
        seenInCallback.push_back(monitor.getCondition());
        std::lock_guard<std::mutex> lock(mLock);
        mChanges.push_back({from, to});
    });
    ASSERT_EQ(monitor.open(kZones, "kpx"), 0);
    // Opened but not started: no check and no callback, but the zones are read for the answer.
    EXPECT_EQ(monitor.getCondition(), Condition::Medium);
    EXPECT_EQ(checks(), 0u);
    EXPECT_EQ(changeCount(), 0u);
    monitor.start();
    Change first = nextChange();
    EXPECT_EQ(first.from, Condition::Unknown);
    EXPECT_EQ(first.to, Condition::Medium);
    EXPECT_EQ(monitor.getCondition(), Condition::Medium);
    // Stopped: the last check is forgotten, and the answer is the zones' reading now.
    monitor.stop();
    setTemp(0, "90000\n");
    EXPECT_EQ(monitor.getCondition(), Condition::Critical);
    setTemp(0, "70000\n");
    setCurState(0, "4\n");
    EXPECT_EQ(monitor.getCondition(), Condition::High);
    setCurState(0, "0\n");
    monitor.start();
    Change second = nextChange();
    EXPECT_EQ(second.from, Condition::Unknown);
    EXPECT_EQ(second.to, Condition::Medium);
    EXPECT_EQ(seenInCallback, (std::vector<Condition>{Condition::Medium, Condition::Medium}));
    EXPECT_EQ(changeCount(), 2u);
}

// A caller that has just asked for the condition and then starts the monitor (the daemon's
// start from a suspended chip) has the first check classify that reading: the files are read
// once. A plain start, or one after the next check, reads them again.
TEST_F(ThermalMonitorTest, AStartRightAfterAReadingClassifiesItInsteadOfReadingAgain) {
    zone(0, "kpx_ipu2\n", "70000\n");
    cooling(0, "kpx\n", "5\n", "0\n");
    open(monitor);
    const std::string zoneLine = "(Medium) kpx_ipu2: 70.00";
    EXPECT_EQ(monitor.getCondition(), Condition::Medium);
    EXPECT_EQ(logs.count(zoneLine), 1u);
    setTemp(0, "90000\n");
    monitor.start(std::chrono::seconds(60));
    Change first = nextChange();
    EXPECT_EQ(first.from, Condition::Unknown);
    EXPECT_EQ(first.to, Condition::Medium);  // the reading taken before the start
    EXPECT_EQ(checks(), 1u);
    EXPECT_EQ(logs.count(zoneLine), 1u);
    EXPECT_EQ(logs.count("(Critical) kpx_ipu2: 90.00"), 0u);

    // Without it the first check reads the files.
    monitor.stop();
    EXPECT_EQ(monitor.getCondition(), Condition::Critical);
    setTemp(0, "70000\n");
    monitor.start();
    Change second = nextChange();
    EXPECT_EQ(second.to, Condition::Medium);
    EXPECT_EQ(logs.count(zoneLine), 2u);

    // A reading the stop came after is not used either.
    setTemp(0, "90000\n");
    EXPECT_EQ(checkOnce(), Condition::Critical);
    monitor.stop();
    EXPECT_EQ(monitor.getCondition(), Condition::Critical);
    monitor.stop();
    setTemp(0, "70000\n");
    monitor.start(std::chrono::seconds(60));
    EXPECT_EQ(nextChange().to, Condition::Medium);
}

TEST_F(ThermalMonitorTest, PollsWhileRunningOnlyAndReportsOnlyChanges) {
    zone(0, "kpx_lpddr\n", "70000\n");
    monitor.setPeriod(std::chrono::milliseconds(10));
    open(monitor);
    monitor.start();
    EXPECT_EQ(nextChange().to, Condition::Medium);
    ASSERT_TRUE(WaitFor([&] { return checks() >= 5; }));
    EXPECT_EQ(changeCount(), 1u);  // the same reading is no change
    setTemp(0, "60000\n");
    Change down = nextChange();
    EXPECT_EQ(down.from, Condition::Medium);
    EXPECT_EQ(down.to, Condition::Low);

    monitor.stop();
    const size_t stoppedAt = checks();
    // Twenty periods pass without a check.
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    EXPECT_EQ(checks(), stoppedAt);
}

TEST_F(ThermalMonitorTest, ChecksEveryFiveSecondsByDefault) {
    zone(0, "kpx_cpu\n", "30000\n");
    open(monitor);
    monitor.start();
    EXPECT_EQ(nextChange().to, Condition::Low);
    const auto firstCheck = std::chrono::steady_clock::now();
    setTemp(0, "85000\n");
    Change change = nextChange(std::chrono::seconds(15));
    const auto elapsed = std::chrono::steady_clock::now() - firstCheck;
    EXPECT_EQ(change.from, Condition::Low);
    EXPECT_EQ(change.to, Condition::Critical);
    EXPECT_GE(elapsed, std::chrono::milliseconds(4500));
    EXPECT_EQ(checks(), 2u);
}

TEST_F(ThermalMonitorTest, TwoZonesOfOneTypeTheFirstInDirectoryOrderWins) {
    const char* temps[] = {"66000\n", "76000\n", "86000\n"};
    const Condition levels[] = {Condition::Medium, Condition::High, Condition::Critical};
    for (int i = 0; i < 3; ++i) zone(i, "kpx_cpu\n", temps[i]);
    // Where the file system lists them first.
    int first = -1;
    DIR* dir = opendir(root.resolve(kThermal).c_str());
    ASSERT_NE(dir, nullptr);
    while (dirent* e = readdir(dir)) {
        if (strncmp(e->d_name, "thermal_zone", 12) == 0) {
            first = atoi(e->d_name + 12);
            break;
        }
    }
    closedir(dir);
    ASSERT_GE(first, 0);
    open(monitor);
    EXPECT_EQ(checkOnce(), levels[first]);
}

TEST_F(ThermalMonitorTest, CoolingDeviceTypeMatchesWhenItBeginsTheRequestedName) {
    struct Case {
        const char* type;
        bool matches;
    };
    const Case cases[] = {
            {"kpx\n", true},        {"\n", true},     {"kp\n", true},
            {"kpx_other\n", false}, {"kpy\n", false}, {"thermal-cpufreq-0\n", false},
    };
    for (const Case& c : cases) {
        clearThermalDir();
        cooling(0, c.type, "5\n", "4\n");
        NimboThermalMonitor local;
        ASSERT_EQ(local.open(kZones, "kpx"), 0);
        EXPECT_EQ(local.getCondition(), c.matches ? Condition::High : Condition::Low)
                << "type line '" << c.type << "'";
        local.close();
    }
    EXPECT_TRUE(
            logs.contains(ANDROID_LOG_INFO, kTag, "Cooling Device: kpx cur_state 4 max_state 5"));
}

TEST_F(ThermalMonitorTest, FailingScanFailsTheOpenAndMonitorsNothing) {
    const std::string longEntry = "thermal_zone" + std::string(90, 'x');
    const std::string longTypePath =
            (std::string(kThermal) + "/" + longEntry + "/type").substr(0, 99);
    struct Case {
        std::function<void()> layout;
        int result;
        std::string message;
    };
    const Case cases[] = {
            {[&] { std::filesystem::remove_all(root.resolve(kThermal)); }, -ENOENT, ""},
            {[&] { root.makeDirs(entry("thermal_zone3")); }, -ENOENT,
             "Failed to open file /sys/class/thermal/thermal_zone3/type"},
            {[&] { zone(3, "", "70000\n"); }, -EIO,
             "Failed to read file /sys/class/thermal/thermal_zone3/type"},
            {[&] { root.makeDirs(entry("cooling_device1")); }, -ENOENT,
             "Failed to open file /sys/class/thermal/cooling_device1/type"},
            // Paths are cut at 99 bytes.
            {[&] { root.writeFile(entry(longEntry) + "/type", "kpx_cpu\n"); }, -ENOENT,
             "Failed to open file " + longTypePath},
    };
    for (const Case& c : cases) {
        clearThermalDir();
        zone(0, "kpx_cpu\n", "90000\n");
        cooling(0, "kpx\n", "5\n", "4\n");
        c.layout();
        logs.clear();
        NimboThermalMonitor local;
        local.registerCallback([](Condition, Condition) { ADD_FAILURE() << "callback"; });
        EXPECT_EQ(local.open(kZones, "kpx"), c.result) << c.message;
        if (!c.message.empty()) {
            EXPECT_TRUE(logs.contains(ANDROID_LOG_ERROR, kTag, c.message)) << logs.dump();
        }
        // Nothing is monitored: no check on start, and no cooling device.
        local.start();
        EXPECT_EQ(local.getCondition(), Condition::Low);
        local.close();
        EXPECT_EQ(checks(), 0u);
    }
}

TEST_F(ThermalMonitorTest, CoolingDeviceThatCannotBeSetUpIsLeftOut) {
    struct Case {
        std::function<void()> layout;
        Condition expected;
        const char* message;  // logged by the device set-up, or nullptr
    };
    const std::string device = entry("cooling_device0");
    const Case cases[] = {
            {[&] { unlink(root.resolve(device + "/max_state").c_str()); }, Condition::Low,
             "Failed to open file /sys/class/thermal/cooling_device0/max_state"},
            {[&] { unlink(root.resolve(device + "/cur_state").c_str()); }, Condition::Low,
             "Failed to open file /sys/class/thermal/cooling_device0/cur_state"},
            // An empty max_state leaves it unknown (-1); the device is used.
            {[&] { root.writeFile(device + "/max_state", ""); }, Condition::High, nullptr},
    };
    for (const Case& c : cases) {
        clearThermalDir();
        cooling(0, "kpx\n", "5\n", "4\n");
        c.layout();
        logs.clear();
        NimboThermalMonitor local;
        ASSERT_EQ(local.open(kZones, "kpx"), 0);
        EXPECT_EQ(local.getCondition(), c.expected);
        if (c.message != nullptr) {
            EXPECT_TRUE(logs.contains(ANDROID_LOG_ERROR, "NimboCoolingDevice", c.message));
            EXPECT_TRUE(
                    logs.contains(ANDROID_LOG_ERROR, kTag, "Failed to init cooling device kpx"));
        } else {
            EXPECT_TRUE(logs.contains(ANDROID_LOG_INFO, kTag,
                                      "Cooling Device: kpx cur_state 4 max_state -1"));
        }
        local.close();
    }
}

TEST(ThermalZoneTest, ReadsAndClosesItsFile) {
    testing_support::TempDeviceRoot root;
    root.writeFile("/t", "  42000 trailing\n");
    ThermalZone zone("kpx_cpu", 2);
    EXPECT_EQ(zone.getName(), "kpx_cpu");
    EXPECT_EQ(zone.getTemp(), -1);  // not open
    EXPECT_EQ(zone.closeSysfsFile(), 0);
    zone.setFd(open(root.resolve("/t").c_str(), O_RDONLY | O_CLOEXEC));
    EXPECT_EQ(zone.getTemp(), 84000);
    EXPECT_EQ(zone.getTemp(), 84000);  // again from the start
    EXPECT_EQ(zone.closeSysfsFile(), 0);
    EXPECT_EQ(zone.getTemp(), -1);
}

// A reading of more digits than an int holds, or one the multiplier takes past an int, is held at
// the nearest int rather than cut: a hot zone never reads as cold.
TEST(ThermalZoneTest, ReadingsPastTheRangeOfAnIntAreHeldAtItsEnds) {
    const struct {
        const char* temp;
        int multiplier;
        int expected;
    } kCases[] = {
            {"2147483647\n", 1, INT_MAX},   {"2147483648\n", 1, INT_MAX},
            {"4294967296\n", 1, INT_MAX},   {"99999999999999999999999\n", 1, INT_MAX},
            {"-2147483649\n", 1, INT_MIN},  {"3000000\n", 1000, INT_MAX},
            {"-3000000\n", 1000, INT_MIN},  {"3000000\n", -1000, INT_MIN},
            {"2147483647\n", -1, -INT_MAX}, {"85000\n", 1, 85000},
    };
    testing_support::TempDeviceRoot root;
    for (const auto& c : kCases) {
        root.writeFile("/t", c.temp);
        ThermalZone zone("kpx_cpu", c.multiplier);
        zone.setFd(open(root.resolve("/t").c_str(), O_RDONLY | O_CLOEXEC));
        EXPECT_EQ(zone.getTemp(), c.expected) << c.temp << " x " << c.multiplier;
    }
}

TEST_F(ThermalMonitorTest, ReadingPastTheRangeOfAnIntIsCritical) {
    zone(0, "kpx_cpu\n", "4294967296\n");  // once read as 0
    open(monitor);
    EXPECT_EQ(checkOnce(), Condition::Critical);
    setTemp(0, "2147483648\n");  // once read as INT_MIN
    EXPECT_EQ(checkOnce(), Condition::Critical);
}

}  // namespace
}  // namespace NimboManager
}  // namespace android
