#pragma once

#include <android-base/thread_annotations.h>

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "sim_common/ControlResult.h"

namespace nimbo_sim {

inline constexpr const char* kThermalDir = "/sys/class/thermal";

// The kernel's thermal class as the phone shows it: thermal zones (the coprocessor's processor,
// image units and memory, the power-management chip, and unrelated ones) and cooling devices,
// laid out as plain files under the device root:
//
//   /sys/class/thermal/thermal_zoneN/{type,temp}
//   /sys/class/thermal/cooling_deviceN/{type,max_state,cur_state}
//
// Readings are rewritten in place, so a reader that keeps a file open and reads it again from
// the start sees each new value. A simple model moves the coprocessor's zones every tick toward a
// target: warmer with a faster clock mode and with more running services while the chip is
// active, back to the ambient temperature otherwise. The model alone never reaches a thermal
// threshold; a zone set by hand keeps its value until it is given back to the model.
class ThermalModel {
  public:
    // What heats the chip, read at each tick.
    struct Load {
        bool active = false;
        int clockMode = 0;
        int services = 0;
    };
    using LoadSource = std::function<Load()>;

    static constexpr int kAmbient = 30000;
    static constexpr const char* kCoolingDeviceType = "kpx";

    explicit ThermalModel(LoadSource load);
    ~ThermalModel();

    // Writes the files under the current device root and starts ticking. 0 or a negative errno.
    int start();
    void stop();

    // Holds zone |zone| (its type, or "thermal_zoneN") at |milliCelsius|, or gives it back to
    // the model (nullopt). False for an unknown zone.
    bool setZone(const std::string& zone, std::optional<int> milliCelsius);
    // A zone's reading; nullopt for an unknown zone.
    std::optional<int> zoneTemp(const std::string& zone);
    // The "kpx" cooling device's current state (any value from 0 to 99 is written as is).
    void setCoolingState(int state);
    int coolingState();

    // Time between ticks (default 1000 ms); 0 stops the model (set values still apply).
    void setTickPeriod(std::chrono::milliseconds period);
    // One step of the model now.
    void tick();

    // The "thermal ..." control commands, which kControlHelp lists.
    sim_common::ControlResult control(const std::vector<std::string>& words, std::string* reply);
    static const char* const kControlHelp;

    ThermalModel(const ThermalModel&) = delete;
    ThermalModel& operator=(const ThermalModel&) = delete;

  private:
    struct Zone {
        std::string type;
        int temp;
        bool heated;     // follows the chip's load
        int base;        // target while active, before clock and services
        int perClock;    // added per clock-mode step
        int perService;  // added per running service (up to four)
        bool pinned = false;
    };
    struct Cooling {
        std::string type;
        int maxState;
        int curState;
    };

    int findZoneLocked(const std::string& name) REQUIRES(mLock);
    void writeZoneLocked(size_t index) REQUIRES(mLock);
    void writeCoolingLocked(size_t index) REQUIRES(mLock);
    void loop();
    std::string describe();

    const LoadSource mLoad;
    std::mutex mLock;
    std::condition_variable mCond;
    std::vector<Zone> mZones GUARDED_BY(mLock);
    std::vector<Cooling> mCooling GUARDED_BY(mLock);
    std::chrono::milliseconds mTickPeriod GUARDED_BY(mLock);
    bool mRunning GUARDED_BY(mLock);
    bool mLaidOut GUARDED_BY(mLock);
    std::thread mThread;
};

}  // namespace nimbo_sim
