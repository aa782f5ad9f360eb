#define LOG_TAG "NimboThermalMonitor"

#include "NimboThermalMonitor.h"

#include <android-base/logging.h>
#include <dirent.h>
#include <fcntl.h>
#include <pthread.h>
#include <stdio.h>
#include <string.h>

#include "SysfsFile.h"
#include "platform/CoprocessorTraceNames.h"
#include "platform/DevicePath.h"
#include "platform/Trace.h"

namespace android {
namespace NimboManager {

namespace {

constexpr const char* kThermalDir = "/sys/class/thermal";
constexpr const char kZonePrefix[] = "thermal_zone";
constexpr const char kCoolingPrefix[] = "cooling_device";

std::string formatTemp(int milliCelsius) {
    char text[32];
    snprintf(text, sizeof(text), "%.2f", static_cast<float>(milliCelsius) / 1000.0f);
    return text;
}

namespace trace_names = platform::trace_names;

// The condition and each zone's reading (millidegrees) as trace counters.
void traceCondition(NimboThermalMonitor::Condition condition) {
    platform::TraceCounter(platform::kTraceTagCameraHal, trace_names::kThermalCondition.data(),
                           condition);
}
void traceZoneReading(const std::string& zone, int milliCelsius) {
    if (!platform::TraceEnabled(platform::kTraceTagCameraHal)) return;
    const std::string name = std::string(trace_names::kThermalZonePrefix) + zone;
    platform::TraceCounter(platform::kTraceTagCameraHal, name.c_str(), milliCelsius);
}

}  // namespace

NimboThermalMonitor::NimboThermalMonitor()
    : mCondition(Unknown), mRunState(Closed), mCheckNow(false), mPeriod(kPeriod), mReuseWithin(0) {}

NimboThermalMonitor::~NimboThermalMonitor() {
    if (mThread.joinable()) close();
}

const char* NimboThermalMonitor::label(Condition condition) {
    switch (condition) {
        case Low:
            return "(Low)";
        case Medium:
            return "(Medium)";
        case High:
            return "(High)";
        case Critical:
            return "(Critical)";
        case Unknown:
            return "(Unknown)";
    }
    return "(?)";
}

void NimboThermalMonitor::registerCallback(Callback callback) {
    std::lock_guard<std::mutex> lock(mLock);
    mCallback = std::move(callback);
}

void NimboThermalMonitor::setPeriod(std::chrono::milliseconds period) {
    std::lock_guard<std::mutex> lock(mLock);
    mPeriod = period;
}

int NimboThermalMonitor::scanThermalFiles(const std::string& coolingDeviceName) {
    std::unique_ptr<DIR, int (*)(DIR*)> dir(opendir(platform::DevicePath(kThermalDir).c_str()),
                                            closedir);
    if (dir == nullptr) return -errno;
    while (dirent* entry = readdir(dir.get())) {
        const bool isZone = strncmp(entry->d_name, kZonePrefix, strlen(kZonePrefix)) == 0;
        const bool isCooling = strncmp(entry->d_name, kCoolingPrefix, strlen(kCoolingPrefix)) == 0;
        if (!isZone && !isCooling) continue;

        const std::string typePath = sysfs::formatPath("%s/%s/type", kThermalDir, entry->d_name);
        std::unique_ptr<FILE, int (*)(FILE*)> file(
                fopen(platform::DevicePath(typePath).c_str(), "re"), fclose);
        if (file == nullptr) {
            int error = errno;
            LOG(ERROR) << "Failed to open file " << typePath;
            return -error;
        }
        char* buffer = nullptr;
        size_t capacity = 0;
        errno = 0;
        const ssize_t n = getline(&buffer, &capacity, file.get());
        std::unique_ptr<char, void (*)(void*)> line(buffer, free);
        if (n < 1) {
            // An empty file ends the line at once without an errno: it is unreadable all the same.
            int error = errno != 0 ? errno : EIO;
            LOG(ERROR) << "Failed to read file " << typePath;
            return -error;
        }
        file.reset();

        if (isZone) {
            // The first zone of a type wins.
            mZonePaths.emplace(std::string(line.get(), n - 1),
                               sysfs::formatPath("%s/%s/temp", kThermalDir, entry->d_name));
            continue;
        }
        // The type line (without its newline) only has to begin the requested name.
        if (strncmp(line.get(), coolingDeviceName.c_str(), n - 1) != 0) continue;
        if (mCoolingDevice != nullptr) continue;
        const std::string devicePath = sysfs::formatPath("%s/%s", kThermalDir, entry->d_name);
        auto device = std::make_unique<CoolingDevice>(coolingDeviceName);
        if (device->init(devicePath) != 0) {
            LOG(ERROR) << "Failed to init cooling device " << coolingDeviceName;
            continue;
        }
        mCoolingDevice = std::move(device);
    }
    return 0;
}

int NimboThermalMonitor::open(const std::vector<Configuration>& zones,
                              const std::string& coolingDeviceName) {
    std::lock_guard<std::mutex> lock(mLock);
    if (mThread.joinable()) return -EBUSY;
    int r = scanThermalFiles(coolingDeviceName);
    if (r != 0) {
        mCoolingDevice.reset();
        return r;
    }
    for (const Configuration& row : zones) {
        auto zone = std::make_unique<ThermalZone>(row.name, row.multiplier);
        auto path = mZonePaths.find(row.name);
        int fd = path == mZonePaths.end()
                         ? -1
                         : TEMP_FAILURE_RETRY(::open(platform::DevicePath(path->second).c_str(),
                                                     O_RDONLY | O_CLOEXEC));
        if (fd < 0) {
            LOG(WARNING) << "Could not open zone '" << row.name << "'(" << -1 << ")";
            continue;
        }
        zone->setFd(fd);
        mZones.emplace_back(std::move(zone), &row.thresholds);
    }
    mRunState = Stopped;
    mCheckNow = false;
    mThread = std::thread(&NimboThermalMonitor::monitor, this);
    return 0;
}

int NimboThermalMonitor::start(std::chrono::milliseconds reuseWithin) {
    std::lock_guard<std::mutex> lock(mLock);
    if (mRunState == Closed) return 0;
    mReuseWithin = reuseWithin;
    mRunState = Running;
    mCheckNow = true;
    mCond.notify_all();
    return 0;
}

void NimboThermalMonitor::stop() {
    std::lock_guard<std::mutex> lock(mLock);
    if (mRunState != Closed) mRunState = Stopped;
    mCheckNow = false;
    mHeldReading.reset();
    mCond.notify_all();
    mCondition = Unknown;
    traceCondition(mCondition);
}

void NimboThermalMonitor::close() {
    {
        std::lock_guard<std::mutex> lock(mLock);
        mRunState = Closed;
        mCond.notify_all();
    }
    if (mThread.joinable()) mThread.join();
    std::lock_guard<std::mutex> lock(mLock);
    for (auto& [zone, thresholds] : mZones) zone->closeSysfsFile();
    mZones.clear();
    if (mCoolingDevice != nullptr) mCoolingDevice->deInit();
    mCoolingDevice.reset();
}

NimboThermalMonitor::Condition NimboThermalMonitor::getCondition() {
    std::lock_guard<std::mutex> lock(mLock);
    const Condition system = checkSystemThermalCondition();
    // Without a check result (stopped, or started and not checked yet) the zones are read now,
    // as a check reads them: a chip left hot while suspended must not read as cool.
    Condition zones = mCondition;
    if (zones == Unknown) {
        zones = checkNimboThermalCondition();
        mHeldReading = Reading{zones, system, std::chrono::steady_clock::now()};
    }
    return zones < system || zones == Unknown ? system : zones;
}

std::vector<std::pair<std::string, int>> NimboThermalMonitor::lastReadings() {
    std::lock_guard<std::mutex> lock(mLock);
    return mLastReadings;
}

NimboThermalMonitor::Condition NimboThermalMonitor::checkNimboThermalCondition() {
    Condition result = Unknown;
    std::string text;
    mLastReadings.clear();
    for (auto& [zone, thresholds] : mZones) {
        const int t = zone->getTemp();
        traceZoneReading(zone->getName(), t);
        mLastReadings.emplace_back(zone->getName(), t);
        Condition level;
        if (t < 0 || t < (*thresholds)[0]) {
            level = Low;
        } else if (t < (*thresholds)[1]) {
            level = Medium;
        } else if (t < (*thresholds)[2]) {
            level = High;
        } else {
            level = Critical;
        }
        if (level > result || result == Unknown) result = level;
        if (!text.empty()) text += ", ";
        text += zone->getName() + ": " + formatTemp(t);
    }
    LOG(INFO) << label(result) << " " << text;
    return result;
}

NimboThermalMonitor::Condition NimboThermalMonitor::checkSystemThermalCondition() {
    if (mCoolingDevice == nullptr) return Low;
    const int state = mCoolingDevice->getCurrentState();
    const int maxState = mCoolingDevice->getMaxState();
    LOG(INFO) << "Cooling Device: " << mCoolingDevice->getName() << " "
              << "cur_state " << state << " "
              << "max_state " << maxState;
    switch (state) {
        case 3:
            return Medium;
        case 4:
            return High;
        default:
            return Low;
    }
}

void NimboThermalMonitor::monitor() {
    pthread_setname_np(pthread_self(), "thermal monitor");
    std::unique_lock<std::mutex> lock(mLock);
    android::base::ScopedLockAssertion locked(mLock);
    while (true) {
        if (mRunState == Running) {
            mCond.wait_for(lock, mPeriod,
                           [&]() REQUIRES(mLock) { return mRunState != Running || mCheckNow; });
        } else if (mRunState == Closed) {
            return;
        } else {
            mCond.wait(lock, [&]() REQUIRES(mLock) { return mRunState != Stopped; });
        }
        if (mRunState != Running) continue;
        mCheckNow = false;

        LOG(DEBUG) << "monitor"
                   << ": checking condition";
        const Condition oldCondition = mCondition;
        Condition zones, system;
        if (mHeldReading && std::chrono::steady_clock::now() - mHeldReading->at <= mReuseWithin) {
            // Read and logged by getCondition() just before the start.
            zones = mHeldReading->zones;
            system = mHeldReading->system;
        } else {
            zones = checkNimboThermalCondition();
            system = checkSystemThermalCondition();
        }
        mHeldReading.reset();
        mReuseWithin = std::chrono::milliseconds(0);
        const Condition newCondition = std::max(zones, system);
        mCondition = newCondition;
        traceCondition(mCondition);
        if (mCallback && newCondition != oldCondition) {
            Callback callback = mCallback;
            lock.unlock();
            callback(oldCondition, newCondition);
            lock.lock();
        }
    }
}

}  // namespace NimboManager
}  // namespace android
