// Thermal policy: the monitor's changes of condition lower or restore the chip's clock, and a
// critical condition warns every client, waits a grace period and stops every service.
#define LOG_TAG "NimboManagerServer"

#include <android-base/logging.h>
#include <platform/Trace.h>

#include <sstream>
#include <thread>
#include <vector>

#include "ManagerServer.h"

namespace android {
namespace NimboManager {

using Condition = NimboThermalMonitor::Condition;
namespace ClockControl = NimboPowerKite::NimboClockControl;

namespace {

using namespace std::chrono_literals;

// The zones watched, with the readings (millidegrees) from which each counts as Medium, High and
// Critical. The monitor keeps pointers into this table for the life of the process.
const std::vector<NimboThermalMonitor::Configuration> kThermalZones = {
        {"s2mpb04_tz", 1, {60000, 70000, 80000}}, {"kpx_cpu", 1, {65000, 75000, 85000}},
        {"kpx_ipu1", 1, {65000, 75000, 85000}},   {"kpx_ipu2", 1, {65000, 75000, 85000}},
        {"kpx_lpddr", 1, {65000, 75000, 85000}},
};
constexpr const char* kCoolingDeviceType = "kpx";
constexpr auto kGracePeriod = 2s;
// How old the thermal check's reading may be for the monitor's first check after a start to use
// it; a start or resume that waited longer for the manager lock reads the files again.
constexpr auto kThermalReadingReuse = 100ms;

const char* clockModeName(int mode) {
    switch (mode) {
        case ClockControl::Standby:
            return "Standby";
        case ClockControl::Lower:
            return "Lower";
        case ClockControl::MediumLow:
            return "MediumLow";
        case ClockControl::MediumHigh:
            return "MediumHigh";
        case ClockControl::Functional:
            return "Functional";
        case ClockControl::Unknown:
            return "Unknown";
    }
    return "?";
}

}  // namespace

int32_t ManagerServer::initNimboThermal() {
    TRACE_SCOPE("initNimboThermal");
    mThermalMonitor.registerCallback([this](Condition oldCondition, Condition newCondition) {
        thermalHandler(oldCondition, newCondition);
    });
    int32_t r = mThermalMonitor.open(kThermalZones, kCoolingDeviceType);
    if (r != 0) {
        LOG(ERROR) << "initNimboThermal"
                   << ": Failed to open NimboThermalMonitor (" << r << ").";
        return r;
    }
    return 0;
}

void ManagerServer::closeNimboThermal() {
    mThermalMonitor.close();
}

int32_t ManagerServer::startThermalClient() {
    TRACE_SCOPE("startThermalClient");
    LOG(DEBUG) << "startThermalClient"
               << ": Start NimboThermalMonitor.";
    // A start or resume has just read the zones for its thermal check: the monitor's first check
    // classifies that reading rather than reading the files again.
    int32_t r = mThermalMonitor.start(kThermalReadingReuse);
    if (r != 0) {
        LOG(ERROR) << "startThermalClient"
                   << ": Failed to start NimboThermalMonitor (" << r << ").";
    }
    return r;
}

void ManagerServer::stopThermalClient() {
    TRACE_SCOPE("stopThermalClient");
    LOG(DEBUG) << "stopThermalClient"
               << ": Stop NimboThermalMonitor.";
    mThermalMonitor.stop();
}

hardware::Return<ThermalCondition> ManagerServer::getThermalCondition() {
    const int condition = mThermalMonitor.getCondition();
    if (condition < 0 || condition > Condition::Unknown) {
        LOG(FATAL) << "Thermal condition " << condition << " not defined";
    }
    if (condition < Condition::Critical) {
        std::lock_guard<std::mutex> lock(mThermalCriticalLock);
        mCriticalEpisode = false;
    }
    return static_cast<ThermalCondition>(condition);
}

void ManagerServer::thermalHandler(Condition oldCondition, Condition newCondition) {
    if (oldCondition == newCondition) return;
    LOG(INFO) << "Old thermal condition: " << static_cast<int>(oldCondition)
              << ", new thermal condition: " << static_cast<int>(newCondition);
    int mode;
    switch (newCondition) {
        case Condition::Low:
            mode = ClockControl::Functional;
            break;
        case Condition::Medium:
            mode = ClockControl::MediumHigh;
            break;
        case Condition::High:
            mode = ClockControl::MediumLow;
            break;
        case Condition::Critical: {
            {
                // The chip suspended and resumed during a sequence (a suspend vote in the grace
                // period, then the stop requests) restarts the monitor, which reports Critical
                // again: the same episode, whose services were already warned and stopped.
                std::lock_guard<std::mutex> lock(mThermalCriticalLock);
                if (mCriticalEpisode) {
                    LOG(INFO) << "thermalHandler: still critical; this episode's services were "
                                 "already warned and stopped";
                    return;
                }
                mCriticalEpisode = true;
            }
            notifyAllServicesThermalCritical();
            {
                std::lock_guard<std::mutex> lock(mThermalCriticalLock);
                mThermalCritical = true;
            }
            // No lock is held meanwhile: clients can still call, and starts and resumes are
            // refused.
            LOG(INFO) << "Sleep " << kGracePeriod.count() << " seconds before killing all services";
            std::this_thread::sleep_for(kGracePeriod);
            LOG(INFO) << "Grace period of " << kGracePeriod.count()
                      << " seconds expired, killing all services";
            killAllServicesOnNimbo();
            std::lock_guard<std::mutex> lock(mThermalCriticalLock);
            mThermalCritical = false;
            return;
        }
        default:
            LOG(ERROR) << "thermalHandler"
                       << ": Invalid thermal condition " << static_cast<int>(newCondition);
            return;
    }
    {
        std::lock_guard<std::mutex> lock(mThermalCriticalLock);
        mCriticalEpisode = false;
    }
    std::lock_guard<std::mutex> lock(mManagerLock);
    if (mNimboState != RESUME) {
        LOG(WARNING) << "Nimbo is not active."
                     << " Ignoring setClockMode by thermalHandler.";
        return;
    }
    if (mPower->setClockMode(mode) != 0) {
        notifyAllServicesFatal(FaultReasonText(FaultReason::kFailedClockChange));
    }
}

void ManagerServer::notifyAllServicesThermalCritical() {
    TRACE_SCOPE("notifyAllServicesThermalCritical");
    LOG(INFO) << "notifyAllServicesThermalCritical"
              << ": NIMBO_THERMAL_CRITICAL error is observed! "
              << "Suggest application fall back to CPU.";
    std::lock_guard<std::mutex> lock(mManagerLock);
    for (auto entry = mServices.begin(); entry != mServices.end();) {
        entry = handleOnServiceError(entry, NimboManagerService::NIMBO_THERMAL_CRITICAL);
    }
}

void ManagerServer::killAllServicesOnNimbo() {
    TRACE_SCOPE("killAllServicesOnNimbo");
    std::lock_guard<std::mutex> lock(mManagerLock);
    // The entries stay until the chip reports each service stopped; the references keep the
    // client's objects alive through the call.
    struct Entry {
        int32_t service;
        sp<IServiceStatusCallback> callback;
        sp<ServiceClientDeathRecipient> deathRecipient;
    };
    std::vector<Entry> entries;
    for (const auto& [service, entry] : mServices) {
        entries.push_back({service, entry.callback, entry.deathRecipient});
    }
    for (const Entry& entry : entries) stopServiceInternal(entry.service);
}

std::string ManagerServer::dumpThermalState() {
    const ThermalCondition condition = getThermalCondition().withDefault(ThermalCondition::UNKNOWN);
    bool critical;
    {
        std::lock_guard<std::mutex> lock(mThermalCriticalLock);
        critical = mThermalCritical;
    }
    const int mode = mPower->getClockMode();
    std::ostringstream out;
    out << "thermal condition: " << toString(condition) << "\n"
        << "clock mode: " << clockModeName(mode) << " (" << mode << ")\n"
        << "thermal emergency: " << (critical ? "stopping all services" : "no") << "\n";
    return out.str();
}

}  // namespace NimboManager
}  // namespace android
