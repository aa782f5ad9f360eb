// The heartbeat watchdog and the chip's log forwarding, both running while the chip is active.
// The heartbeat timer sends a heartbeat every second; each echo from the chip postpones the
// watchdog, which declares the chip failed after 2.5 s without one.
#define LOG_TAG "NimboManagerServer"

#include <android-base/logging.h>
#include <cutils/properties.h>
#include <platform/Trace.h>
#include <pthread.h>

#include <chrono>
#include <thread>

#include "ManagerServer.h"
#include "NimboChannels.h"

namespace android {
namespace NimboManager {

namespace {

using namespace std::chrono_literals;

constexpr auto kWatchdogPeriod = 2500ms;
constexpr auto kHeartbeatPeriod = 1000ms;
// The heartbeat is sent with its timer's mutex held, which stopWatchdog() waits for under the
// manager lock: a chip that stops reading must not hold it longer than this.
constexpr auto kHeartbeatSendTimeout = 500ms;
constexpr auto kTestFatalDelay = 10ms;
constexpr const char* kTestFatalProperty = "vendor.nimbo.testfatal";

// The last value seen of the test-fatal property, for the whole process.
int32_t sLastTestFatal = 0;

}  // namespace

int32_t ManagerServer::startWatchdog() {
    TRACE_SCOPE("startWatchdog");
    LOG(DEBUG) << "startWatchdog: Start Nimbo watchdog.";
    if (mWatchdogTimer.isUp()) return 0;
    // The actions only log, send or start a thread: the power cycle that a timeout starts stops
    // and joins this very timer from the reboot thread.
    int32_t r = mWatchdogTimer.start(kWatchdogPeriod, [this] {
        traceWatchdogTimeout();
        notifyAllServicesFatal(FaultReasonText(FaultReason::kWatchdogTimeout));
    });
    if (r != 0) {
        LOG(ERROR) << "startWatchdog: Failed to start watchdog (" << r << ").";
        return r;
    }
    // A heartbeat that cannot be sent gets no echo: the watchdog reports it.
    r = mHeartbeatTimer.start(kHeartbeatPeriod, [this] {
        mComm->send(NimboChannels::Manager::kHeartbeatHandler, nullptr,
                    static_cast<int>(kHeartbeatSendTimeout.count()));
    });
    if (r != 0) LOG(ERROR) << "startWatchdog: Failed to send heartbeat (" << r << ").";

    const int32_t testFatal = property_get_int32(kTestFatalProperty, 0);
    if (testFatal != sLastTestFatal) {
        sLastTestFatal = testFatal;
        // Counted with the reboot threads, so the manager outlives it.
        {
            std::lock_guard<std::mutex> lock(mRebootLock);
            ++mRebootThreads;
        }
        std::thread([this] {
            pthread_setname_np(pthread_self(), "test fatal");
            std::this_thread::sleep_for(kTestFatalDelay);
            notifyAllServicesFatal(FaultReasonText(FaultReason::kTest));
            std::lock_guard<std::mutex> lock(mRebootLock);
            --mRebootThreads;
            mRebootCond.notify_all();
        }).detach();
    }
    return r;
}

void ManagerServer::stopWatchdog() {
    TRACE_SCOPE("stopWatchdog");
    LOG(DEBUG) << "stopWatchdog: Stop Nimbo watchdog.";
    mWatchdogTimer.stop();
    mHeartbeatTimer.stop();
}

void ManagerServer::heartbeatHandler(const nimbo::Message& /*message*/) {
    mWatchdogTimer.restart();
}

int32_t ManagerServer::startLogClient() {
    TRACE_SCOPE("startLogClient");
    LOG(DEBUG) << "startLogClient: Start LogClient.";
    int32_t r = mLogClient.start();
    if (r != 0) LOG(ERROR) << "startLogClient: Failed to start LogClient " << r;
    return r;
}

void ManagerServer::stopLogClient() {
    TRACE_SCOPE("stopLogClient");
    LOG(DEBUG) << "stopLogClient: Stop LogClient.";
    mLogClient.stop();
}

}  // namespace NimboManager
}  // namespace android
