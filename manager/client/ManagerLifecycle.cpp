// Construction, start-up, power-on and power-off of the whole chip, the manager channel, and
// destruction.
#define LOG_TAG "NimboManagerServer"

#include <android-base/logging.h>
#include <platform/Trace.h>

#include <chrono>

#include "ManagerServer.h"
#include "NimboChannels.h"
#include "ScopedUniqueLock.h"

namespace android {
namespace NimboManager {

namespace {

using namespace std::chrono_literals;

namespace ManagerChannel = NimboChannels::Manager;

constexpr auto kManagerChannelTimeout = 100ms;
constexpr int kChannelAttempts = 3;

}  // namespace

ManagerServer::ManagerServer()
    : mNimboState(OFF),
      mFirmwareUpdatePending(false),
      mThermalCritical(false),
      mCriticalEpisode(false),
      mFatalRestarts(0),
      mRebootThreads(0),
      mShuttingDown(false),
      mRestartWaiting(false) {
    traceChipState(mNimboState);
    // The faults of earlier runs, so the dump shows them; later records are saved as they come.
    mFaultHistory.load();
    mPower = std::make_unique<NimboPowerKite::NimboPowerKite>();
    initNimboComm();
    initHandlerThread();
}

ManagerServer::~ManagerServer() {
    // Reboot threads run detached on this object: let the last one finish first, at once, and
    // start no more (the watchdog may still fire until the power-off below stops it).
    {
        std::lock_guard<std::mutex> lock(mRebootLock);
        mShuttingDown = true;
    }
    mRestartBackoff.cancel();
    // Then the thermal monitor, whose handler may report a fatal error; it is closed without the
    // manager lock, which the handler takes.
    closeNimboThermal();
    {
        std::unique_lock<std::mutex> lock(mRebootLock);
        mRebootCond.wait(lock, [&]() REQUIRES(mRebootLock) { return mRebootThreads == 0; });
    }
    mComm->close();
    {
        std::lock_guard<std::mutex> lock(mManagerLock);
        doPowerOff();
    }
    mStatusQueue.stopHandlerThread();
}

void ManagerServer::initNimboComm() {
    LOG(DEBUG) << "initNimboComm: Initialize nimbocomm client.";
    mComm = nimbo::Comm::Create(0);
    CHECK(mComm != nullptr);
    auto make = [this](std::unique_ptr<nimbo::FunctionHandler>* member, int id,
                       void (ManagerServer::*handler)(const nimbo::Message&)) {
        *member = std::make_unique<nimbo::FunctionHandler>(
                [this, handler](const nimbo::Message& message) { (this->*handler)(message); });
        mComm->registerHandler(id, member->get());
    };
    make(&mStatusHandler, ManagerChannel::kStatusHandler, &ManagerServer::serviceStatusHandler);
    make(&mHeartbeatHandler, ManagerChannel::kHeartbeatHandler, &ManagerServer::heartbeatHandler);
    make(&mPushFileHandler, ManagerChannel::kPushFileHandler,
         &ManagerServer::pushFileResponseHandler);
    make(&mDeleteFileHandler, ManagerChannel::kDeleteFileHandler,
         &ManagerServer::deleteFileResponseHandler);
}

void ManagerServer::initHandlerThread() {
    mStatusQueue.startHandlerThread([this] { handleNimboResponseLoop(); });
}

int32_t ManagerServer::initialize() {
    vellumix_common::ScopedUniqueLock lock(mManagerLock);
    int32_t r = initNimboThermal();
    if (r != 0) {
        LOG(ERROR) << "initialize: could not init Nimbo Thermal";
        return r;
    }
    powerOffLeftoverChip();
    r = doPowerOn();
    if (r != 0) {
        LOG(ERROR) << "initialize: could not power on Nimbo; abort start up sequence";
        doPowerOff();
        lock.unlock();
        closeNimboThermal();
        return r;
    }
    r = openCommAndReceive();
    if (r != 0) {
        LOG(ERROR) << "initialize: could not open NimboComm; abort start up sequence";
        doPowerOff();
        lock.unlock();
        closeNimboThermal();
        return r;
    }
    r = doPowerSuspend();
    if (r != 0) {
        LOG(ERROR) << "initialize: could not suspend Nimbo; abort start up sequence";
        closeManagerChannel();
        doPowerOff();
        lock.unlock();
        closeNimboThermal();
        return r;
    }
    mServices.clear();
    mDynamicServices.clear();
    return 0;
}

// A chip found on (left so by a daemon that was killed, say) may run services no client here
// knows of: it is powered off, so that every start-up begins from a cold chip.
void ManagerServer::powerOffLeftoverChip() {
    if (mPower->open() != 0) return;  // doPowerOn reports it
    if (!mPower->isOff()) {
        LOG(WARNING) << "initialize: Nimbo is already on; powering it off for a cold start";
        if (mPower->powerOff() != 0) LOG(ERROR) << "initialize: could not power off Nimbo";
    }
    mPower->close();
}

int32_t ManagerServer::doPowerOn() {
    TRACE_SCOPE("doPowerOn");
    int32_t r = mPower->open();
    if (r != 0) {
        LOG(ERROR) << "doPowerOn: Failed to open Nimbo power module:" << -r;
        return r;
    }
    mPower->registerErrorEventHandler(
            [this] { notifyAllServicesFatal(FaultReasonText(FaultReason::kErrorEvent)); });
    // Waiting firmware runs only if the chip boots cold: a power-off that failed leaves it
    // suspended, and powering on then merely resumes it.
    const bool coldBoot = mFirmwareUpdatePending && mPower->isOff();
    r = mPower->powerOn();
    if (r != 0) {
        LOG(ERROR) << "doPowerOn: Failed to power on Nimbo:" << -r;
        return r;
    }
    // Booted cold, the chip runs the firmware last finalised, whichever cycle this is (a fatal
    // restart's included).
    if (coldBoot) {
        LOG(INFO) << "doPowerOn: the updated firmware is now running";
        mFirmwareUpdatePending = false;
    }
    startLogClient();
    startThermalClient();
    startWatchdog();
    mNimboState = RESUME;
    traceChipState(mNimboState);
    return 0;
}

void ManagerServer::doPowerOff() {
    TRACE_SCOPE("doPowerOff");
    mPower->deregisterErrorEventHandler();
    mPower->powerOff();
    mPower->close();
    stopThermalClient();
    stopWatchdog();
    stopLogClient();
    closeManagerChannel();
    mNimboState = OFF;
    traceChipState(mNimboState);
}

int32_t ManagerServer::openCommAndReceive() {
    TRACE_SCOPE("openCommAndReceive");
    if (mComm->isConnected()) return 0;
    // Whatever went out on a connection that is gone (the chip dropped it) gets no answer.
    forgetLostAnswers();
    int32_t r = 0;
    for (int attempt = 0; attempt < kChannelAttempts; ++attempt) {
        r = mComm->open(ManagerChannel::kChannel, static_cast<int>(kManagerChannelTimeout.count()));
        if (r == 0) break;
    }
    if (r != 0) {
        LOG(ERROR) << "openCommAndReceive: Failed to open nimbocomm channel: " << -r;
        return r;
    }
    for (int attempt = 0; attempt < kChannelAttempts; ++attempt) {
        r = mComm->startReceiving();
        if (r == 0) break;
    }
    if (r != 0) {
        LOG(ERROR) << "openCommAndReceive: Failed to start nimbocomm receiving thread: " << -r;
        return r;
    }
    return 0;
}

void ManagerServer::closeManagerChannel() {
    mComm->close();  // waits for the receiving thread: nothing is received after it
    forgetLostAnswers();
}

}  // namespace NimboManager
}  // namespace android
