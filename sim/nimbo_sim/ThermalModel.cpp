#define LOG_TAG "nimbo_sim"

#include "nimbo_sim/ThermalModel.h"

#include <android-base/logging.h>
#include <android-base/parseint.h>
#include <android-base/unique_fd.h>
#include <errno.h>
#include <fcntl.h>
#include <string.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <sstream>

#include "ControlParsing.h"
#include "platform/DevicePath.h"

namespace nimbo_sim {

using namespace std::chrono_literals;

using android::base::ParseInt;

namespace {

constexpr int kMaxServicesHeating = 4;

std::string ZoneDir(size_t index) {
    return std::string(kThermalDir) + "/thermal_zone" + std::to_string(index);
}

std::string CoolingDir(size_t index) {
    return std::string(kThermalDir) + "/cooling_device" + std::to_string(index);
}

// Replaces the content of |devicePath| without replacing the file: readers holding it open see
// the new text. The new text is written over the old one before the file is cut to its length,
// so a reader never finds it empty.
int WriteInPlace(const std::string& devicePath, const std::string& text) {
    const std::string path = platform::DevicePath(devicePath);
    android::base::unique_fd fd(
            TEMP_FAILURE_RETRY(open(path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644)));
    if (fd < 0) return -errno;
    if (TEMP_FAILURE_RETRY(pwrite(fd, text.data(), text.size(), 0)) !=
                static_cast<ssize_t>(text.size()) ||
        ftruncate(fd, static_cast<off_t>(text.size())) != 0) {
        return -errno;
    }
    return 0;
}

}  // namespace

ThermalModel::ThermalModel(LoadSource load)
    : mLoad(std::move(load)), mTickPeriod(1000ms), mRunning(false), mLaidOut(false) {
    // type, reading, heated, base, per clock step, per service.
    mZones = {
            {"battery", 31000, false, 0, 0, 0},
            {"s2mpb04_tz", kAmbient, true, 33000, 2000, 2000},
            {"kpx_cpu", kAmbient, true, 36000, 3000, 2500},
            {"kpx_ipu1", kAmbient, true, 35000, 2500, 2500},
            {"kpx_ipu2", kAmbient, true, 35000, 2500, 2500},
            {"kpx_lpddr", kAmbient, true, 34000, 2000, 2000},
            {"skin-therm", 29000, false, 0, 0, 0},
    };
    mCooling = {{"thermal-cpufreq-0", 15, 0}, {kCoolingDeviceType, 5, 0}};
}

ThermalModel::~ThermalModel() {
    stop();
}

int ThermalModel::start() {
    std::lock_guard<std::mutex> lock(mLock);
    if (mRunning) return 0;
    std::error_code error;
    for (size_t i = 0; i < mZones.size(); ++i) {
        std::filesystem::create_directories(platform::DevicePath(ZoneDir(i)), error);
        if (error) return -error.value();
        int r = WriteInPlace(ZoneDir(i) + "/type", mZones[i].type + "\n");
        if (r != 0) return r;
        writeZoneLocked(i);
    }
    for (size_t i = 0; i < mCooling.size(); ++i) {
        std::filesystem::create_directories(platform::DevicePath(CoolingDir(i)), error);
        if (error) return -error.value();
        int r = WriteInPlace(CoolingDir(i) + "/type", mCooling[i].type + "\n");
        if (r == 0) {
            r = WriteInPlace(CoolingDir(i) + "/max_state",
                             std::to_string(mCooling[i].maxState) + "\n");
        }
        if (r != 0) return r;
        writeCoolingLocked(i);
    }
    mLaidOut = true;
    mRunning = true;
    mThread = std::thread(&ThermalModel::loop, this);
    return 0;
}

void ThermalModel::stop() {
    {
        std::lock_guard<std::mutex> lock(mLock);
        mRunning = false;
        mCond.notify_all();
    }
    if (mThread.joinable()) mThread.join();
}

void ThermalModel::loop() {
    std::unique_lock<std::mutex> lock(mLock);
    android::base::ScopedLockAssertion locked(mLock);
    while (mRunning) {
        if (mTickPeriod == 0ms) {
            mCond.wait(lock);
            continue;
        }
        if (mCond.wait_for(lock, mTickPeriod) == std::cv_status::no_timeout) continue;
        lock.unlock();
        tick();
        lock.lock();
    }
}

void ThermalModel::tick() {
    const Load load = mLoad ? mLoad() : Load{};
    std::lock_guard<std::mutex> lock(mLock);
    for (size_t i = 0; i < mZones.size(); ++i) {
        Zone& zone = mZones[i];
        if (!zone.heated || zone.pinned) continue;
        int target = kAmbient;
        if (load.active) {
            target = zone.base + zone.perClock * std::clamp(load.clockMode, 0, 4) +
                     zone.perService * std::min(load.services, kMaxServicesHeating);
        }
        // A quarter of the way at each tick, at least a tenth of a degree.
        int step = (target - zone.temp) / 4;
        if (step == 0) step = std::clamp(target - zone.temp, -100, 100);
        if (step == 0) continue;
        zone.temp += step;
        if (mLaidOut) writeZoneLocked(i);
    }
}

void ThermalModel::setTickPeriod(std::chrono::milliseconds period) {
    std::lock_guard<std::mutex> lock(mLock);
    mTickPeriod = period;
    mCond.notify_all();
}

int ThermalModel::findZoneLocked(const std::string& name) {
    for (size_t i = 0; i < mZones.size(); ++i) {
        if (mZones[i].type == name || "thermal_zone" + std::to_string(i) == name) {
            return static_cast<int>(i);
        }
    }
    return -1;
}

bool ThermalModel::setZone(const std::string& zone, std::optional<int> milliCelsius) {
    std::lock_guard<std::mutex> lock(mLock);
    int index = findZoneLocked(zone);
    if (index < 0) return false;
    mZones[index].pinned = milliCelsius.has_value();
    if (milliCelsius.has_value()) {
        mZones[index].temp = *milliCelsius;
        if (mLaidOut) writeZoneLocked(index);
    }
    return true;
}

std::optional<int> ThermalModel::zoneTemp(const std::string& zone) {
    std::lock_guard<std::mutex> lock(mLock);
    int index = findZoneLocked(zone);
    if (index < 0) return std::nullopt;
    return mZones[index].temp;
}

void ThermalModel::setCoolingState(int state) {
    std::lock_guard<std::mutex> lock(mLock);
    for (size_t i = 0; i < mCooling.size(); ++i) {
        if (mCooling[i].type != kCoolingDeviceType) continue;
        mCooling[i].curState = state;
        if (mLaidOut) writeCoolingLocked(i);
    }
}

int ThermalModel::coolingState() {
    std::lock_guard<std::mutex> lock(mLock);
    for (const Cooling& device : mCooling) {
        if (device.type == kCoolingDeviceType) return device.curState;
    }
    return -1;
}

void ThermalModel::writeZoneLocked(size_t index) {
    int r = WriteInPlace(ZoneDir(index) + "/temp", std::to_string(mZones[index].temp) + "\n");
    if (r != 0) LOG(WARNING) << "cannot write " << ZoneDir(index) << "/temp: " << strerror(-r);
}

void ThermalModel::writeCoolingLocked(size_t index) {
    int r = WriteInPlace(CoolingDir(index) + "/cur_state",
                         std::to_string(mCooling[index].curState) + "\n");
    if (r != 0) LOG(WARNING) << "cannot write " << CoolingDir(index) << ": " << strerror(-r);
}

std::string ThermalModel::describe() {
    std::lock_guard<std::mutex> lock(mLock);
    std::ostringstream out;
    for (size_t i = 0; i < mZones.size(); ++i) {
        const Zone& zone = mZones[i];
        out << "thermal_zone" << i << " " << zone.type << " " << zone.temp << " "
            << (zone.pinned   ? "set"
                : zone.heated ? "model"
                              : "fixed")
            << "\n";
    }
    for (size_t i = 0; i < mCooling.size(); ++i) {
        out << "cooling_device" << i << " " << mCooling[i].type << " cur_state "
            << mCooling[i].curState << " max_state " << mCooling[i].maxState << "\n";
    }
    return out.str();
}

const char* const ThermalModel::kControlHelp =
        "thermal                                  the thermal zones and cooling devices\n"
        "thermal set ZONE MILLIDEG|model          hold a zone (type or thermal_zoneN) at a\n"
        "                                         reading, or give it back to the model\n"
        "thermal cooling STATE                    the kpx cooling device's cur_state (0-99)\n";

ControlResult ThermalModel::control(const std::vector<std::string>& words, std::string* reply) {
    const size_t argc = words.size();
    if (argc == 0 || words[0] != "thermal") return ControlResult::kNotMine;
    if (argc == 1) return CommandReply(reply, describe());
    if (words[1] == "set" && argc == 4) {
        std::optional<int> value;
        if (words[3] != "model") {
            int milliCelsius;
            if (!ParseInt(words[3], &milliCelsius, -100000, 300000)) {
                return RefuseCommand(
                        reply, "thermal set: expected millidegrees (-100000 to 300000) or model");
            }
            value = milliCelsius;
        }
        if (!setZone(words[2], value))
            return RefuseCommand(reply, "thermal set: no zone " + words[2]);
        return CommandDone(reply,
                           "zone " + words[2] + (value ? " at " + words[3] : " follows the model"));
    }
    if (words[1] == "cooling" && argc == 3) {
        int state;
        if (!ParseInt(words[2], &state, 0, 99))
            return RefuseCommand(reply, "thermal cooling: expected 0 to 99");
        setCoolingState(state);
        return CommandDone(reply, std::string(kCoolingDeviceType) + " cur_state " + words[2]);
    }
    return RefuseCommand(reply,
                         "thermal: expected no argument, set ZONE MILLIDEG|model or cooling STATE");
}

}  // namespace nimbo_sim
