/*
 * Watches the coprocessor's kernel thermal zones and its cooling device, classifies what they
 * read into one Condition and calls a callback whenever that condition changes.
 *
 * open() scans "/sys/class/thermal" once and opens the configured zones and the cooling device;
 * their files stay open and are read again from the start at each check. While running, the
 * monitor thread checks at once after start() and then every 5 seconds; while stopped it does not
 * poll. stop() forgets the last condition, so the first check after each start() reports a change
 * from Unknown whenever a zone is monitored. getCondition() reads the zones itself while no check
 * result is held.
 *
 * Locks: mLock guards the run state, the condition and every reading. The callback runs on the
 * monitor thread with mLock released, so it may take other locks and block; the owner may call
 * start() and stop() while holding its own locks, but must not call close(), which joins the
 * thread, while holding a lock the callback takes.
 */
#pragma once

#include <android-base/thread_annotations.h>

#include <array>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "CoolingDevice.h"
#include "ThermalZone.h"

namespace android {
namespace NimboManager {

class NimboThermalMonitor {
  public:
    // Ordered by severity; Unknown, the greatest, means nothing could be measured.
    enum Condition : int {
        Low = 0,
        Medium = 1,
        High = 2,
        Critical = 3,
        Unknown = 4,
    };

    // One zone to watch. Thresholds, in millidegrees after the multiplier, are the lowest
    // readings that count as Medium, High and Critical.
    struct Configuration {
        std::string name;
        int32_t multiplier;
        std::array<int32_t, 3> thresholds;
    };

    using Callback = std::function<void(Condition oldCondition, Condition newCondition)>;

    static constexpr std::chrono::milliseconds kPeriod{5000};

    NimboThermalMonitor();
    // The owner calls close() first; a monitor still open is closed here.
    ~NimboThermalMonitor();

    // Replaces the callback; called before open().
    void registerCallback(Callback callback) EXCLUDES(mLock);
    // Scans, opens the zones of |zones| that exist and the cooling device of type
    // |coolingDeviceName|, and starts the monitor thread, stopped. 0, or a negative errno when
    // the scan fails (then nothing is monitored and no thread runs). |zones| must outlive the
    // monitor. Called on a closed monitor.
    int open(const std::vector<Configuration>& zones, const std::string& coolingDeviceName)
            EXCLUDES(mLock);
    // Starts checking (at once, then every period). Always 0. With |reuseWithin|, the first check
    // classifies the readings getCondition() took while no check result was held, if they are no
    // older than that, instead of reading the zones and the cooling device again: a caller that
    // has just asked for the condition and now starts the monitor reads each file once.
    int start(std::chrono::milliseconds reuseWithin = std::chrono::milliseconds(0)) EXCLUDES(mLock);
    // Stops checking and forgets the last condition.
    void stop() EXCLUDES(mLock);
    // Ends and joins the thread and closes every file.
    void close() EXCLUDES(mLock);
    // The greater of the cooling device's condition (read now) and the last checked one. While no
    // check result is held (stopped, or not checked since the start) the zones are classified
    // now instead, as a check does but without calling the callback; with no zone opened the
    // cooling device's condition alone.
    Condition getCondition() EXCLUDES(mLock);

    // Each zone's reading at the last look at the zones (name, millidegrees after the
    // multiplier; -1 for a zone that read nothing), for the fault history.
    std::vector<std::pair<std::string, int>> lastReadings() EXCLUDES(mLock);

    // The time between checks while running (kPeriod); tests shorten it.
    void setPeriod(std::chrono::milliseconds period) EXCLUDES(mLock);
    // The log label of |condition|, "(Low)" ... "(Unknown)".
    static const char* label(Condition condition);

    NimboThermalMonitor(const NimboThermalMonitor&) = delete;
    NimboThermalMonitor& operator=(const NimboThermalMonitor&) = delete;

  private:
    enum RunState : int { Closed = 0, Stopped = 1, Running = 2 };
    using Thresholds = std::array<int32_t, 3>;

    int scanThermalFiles(const std::string& coolingDeviceName) REQUIRES(mLock);
    void monitor() EXCLUDES(mLock);
    Condition checkNimboThermalCondition() REQUIRES(mLock);
    Condition checkSystemThermalCondition() REQUIRES(mLock);

    std::vector<std::pair<std::unique_ptr<ThermalZone>, const Thresholds*>> mZones
            GUARDED_BY(mLock);
    std::unique_ptr<CoolingDevice> mCoolingDevice GUARDED_BY(mLock);
    std::mutex mLock;
    std::condition_variable mCond;
    std::thread mThread;
    Condition mCondition GUARDED_BY(mLock);
    RunState mRunState GUARDED_BY(mLock);
    // Zone type to the path of its "temp" file; kept across close().
    std::map<std::string, std::string> mZonePaths GUARDED_BY(mLock);
    Callback mCallback GUARDED_BY(mLock);
    // Set by start() so that the thread checks at once even if the wake-up came while it was
    // busy in the callback.
    bool mCheckNow GUARDED_BY(mLock);
    std::chrono::milliseconds mPeriod GUARDED_BY(mLock);
    // The zones' and the cooling device's conditions as getCondition() last read them both, and
    // when; dropped by the next check and by stop().
    struct Reading {
        Condition zones;
        Condition system;
        std::chrono::steady_clock::time_point at;
    };
    std::optional<Reading> mHeldReading GUARDED_BY(mLock);
    // How old a held reading the first check after start() may use; 0: none.
    std::chrono::milliseconds mReuseWithin GUARDED_BY(mLock);
    std::vector<std::pair<std::string, int>> mLastReadings GUARDED_BY(mLock);
};

}  // namespace NimboManager
}  // namespace android
