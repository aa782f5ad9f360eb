// Power-state arbitration: the suspend, standby and resume votes of the started services, and
// the one road by which the chip changes state after start-up (switchToState).
#define LOG_TAG "NimboManagerServer"

#include <android-base/logging.h>
#include <cutils/properties.h>
#include <platform/Trace.h>

#include "ManagerServer.h"
#include "NimboChannels.h"

namespace android {
namespace NimboManager {

namespace {

using namespace std::chrono_literals;

constexpr const char* kNoSuspendProperty = "vendor.nimbo.nosuspend";
// How long a suspend or standby waits for the chip's answers to the start and stop requests in
// flight, holding the manager lock. A chip answers in milliseconds.
constexpr auto kAnswersInFlightBound = 1000ms;

}  // namespace

void ManagerServer::stopActiveClients() {
    // An answer can only come on the connection its request went out on: the chip is left
    // reachable until the requests in flight are answered, or the bound passes.
    if (mComm->isConnected() && !mAwaitedAnswers.waitForAll(kAnswersInFlightBound)) {
        LOG(WARNING) << "stopActiveClients: the chip did not answer every request within "
                     << kAnswersInFlightBound.count() << " ms";
    }
    stopThermalClient();
    stopWatchdog();
    stopLogClient();
    closeManagerChannel();
}

int32_t ManagerServer::doPowerSuspend() {
    TRACE_SCOPE("doPowerSuspend");
    if (property_get_bool(kNoSuspendProperty, false)) return 0;
    if (mNimboState == SUSPEND) return 0;
    stopActiveClients();
    int32_t r = mPower->suspend();
    if (r == 0) mNimboState = SUSPEND;
    traceChipState(mNimboState);
    return r;
}

int32_t ManagerServer::doPowerStandby() {
    if (mNimboState == STANDBY) return 0;
    if (mNimboState == SUSPEND) {
        LOG(WARNING) << "Should not switch from suspend to standby, but we try to resume first "
                        "anyway.";
        int32_t r = doPowerResume();
        if (r != 0) return r;
    }
    stopActiveClients();
    int32_t r = mPower->standby();
    if (r == 0) mNimboState = STANDBY;
    traceChipState(mNimboState);
    return r;
}

int32_t ManagerServer::doPowerResume() {
    TRACE_SCOPE("doPowerResume");
    if (mNimboState == RESUME) return 0;
    int32_t r = mPower->resume();
    if (r != 0) return r;
    // The chip's channels are up: the manager channel's open is asked for now and its answer
    // taken by openCommAndReceive(), so the chip answers while the clients below start. A failed
    // request is left to that open, which asks again.
    if (!mComm->isConnected()) mComm->beginOpen(NimboChannels::Manager::kChannel);
    mNimboState = RESUME;
    traceChipState(mNimboState);
    startLogClient();
    startThermalClient();
    startWatchdog();
    return openCommAndReceive();
}

// A chip parked in suspend or standby needs no heartbeat, so nothing watches it: one that lost
// power meanwhile (without an error event) would be cold-booted by the resume with none of the
// services the table lists. Read only when a resume could lose something.
bool ManagerServer::parkedChipLostItsServices(NimboStateControl target) {
    const bool resumes = mNimboState == SUSPEND || (target == RESUME && mNimboState == STANDBY);
    if (!resumes || mServices.empty() || !mPower->isOff()) return false;
    LOG(ERROR) << "switchToState: Nimbo was found off with " << mServices.size()
               << " service(s) in the table; their state on the chip is lost";
    notifyAllServicesFatal(FaultReasonText(FaultReason::kChipFoundOff));
    return true;
}

ManagerResult ManagerServer::switchToState(NimboStateControl state) {
    TRACE_SCOPE("switchToState");
    int32_t r = 0;
    switch (state) {
        case RESUME:
            if (parkedChipLostItsServices(RESUME)) return ManagerResult::RESUME_FAILED;
            r = doPowerResume();
            if (r != 0) {
                LOG(ERROR) << "switchToState: Resume Nimbo failed: " << -r;
                notifyAllServicesFatal(FaultReasonText(FaultReason::kFailedResume));
                return ManagerResult::RESUME_FAILED;
            }
            break;
        case STANDBY:
            if (parkedChipLostItsServices(STANDBY)) return ManagerResult::STANDBY_FAILED;
            r = doPowerStandby();
            if (r != 0) {
                LOG(ERROR) << "switchToState: Standby Nimbo failed: " << -r;
                notifyAllServicesFatal(FaultReasonText(FaultReason::kFailedStandby));
                return ManagerResult::STANDBY_FAILED;
            }
            break;
        case SUSPEND:
            r = doPowerSuspend();
            if (r != 0) {
                LOG(ERROR) << "switchToState: Suspend Nimbo failed: " << -r;
                notifyAllServicesFatal(FaultReasonText(FaultReason::kFailedSuspend));
                return ManagerResult::SUSPEND_FAILED;
            }
            break;
        default:
            LOG(ERROR) << "switchToState: State " << static_cast<int32_t>(state)
                       << " not supported";
            break;
    }
    if (mNimboState != state) {
        LOG(WARNING) << "switchToState: mNimboState is not changed to the requested state.  "
                        "Please check if 'vendor.nimbo.nosuspend' is set.";
    }
    return ManagerResult::OK;
}

bool ManagerServer::areAllServices(NimboStateControl state, const char* traceName) {
    TRACE_SCOPE(traceName);
    return mServices.allRequest(state);
}

bool ManagerServer::isThermalCritical() {
    {
        std::lock_guard<std::mutex> lock(mThermalCriticalLock);
        if (mThermalCritical) return true;
    }
    return getThermalCondition().withDefault(ThermalCondition::UNKNOWN) ==
           ThermalCondition::CRITICAL;
}

// suspend and standby: record the vote, and switch once every started service voted the same.
ManagerResult ManagerServer::voteForState(int32_t service, NimboStateControl state) {
    const bool toSuspend = state == SUSPEND;
    LOG(DEBUG) << (toSuspend ? "suspend: Suspending Nimbo." : "standby: Standbying Nimbo.");
    std::lock_guard<std::mutex> lock(mManagerLock);
    if (!isServiceStarted(service)) return ManagerResult::SERVICE_NOT_STARTED;
    mServices.entry(service).requestedState = state;
    if (areAllServices(state, toSuspend ? "areAllServicesSuspend" : "areAllServicesStandby")) {
        return switchToState(state);
    }
    LOG(DEBUG) << (toSuspend ? "suspend: Waiting for other services to request SUSPEND."
                             : "standby: Waiting for other services to request standby mode.");
    return ManagerResult::OK;
}

hardware::Return<ManagerResult> ManagerServer::suspend(int32_t service) {
    TRACE_SCOPE("suspend");
    traceVote("suspend", service);
    return voteForState(service, SUSPEND);
}

hardware::Return<ManagerResult> ManagerServer::standby(int32_t service) {
    TRACE_SCOPE("standby");
    traceVote("standby", service);
    return voteForState(service, STANDBY);
}

hardware::Return<ManagerResult> ManagerServer::resume(int32_t service) {
    TRACE_SCOPE("resume");
    traceVote("resume", service);
    LOG(DEBUG) << "resume: Resuming Nimbo.";
    if (isThermalCritical()) {
        LOG(ERROR) << "resume: Nimbo thermal critical.";
        return ManagerResult::NIMBO_THERMAL_CRITICAL;
    }
    std::lock_guard<std::mutex> lock(mManagerLock);
    if (!isServiceStarted(service)) return ManagerResult::SERVICE_NOT_STARTED;
    ManagerResult r = switchToState(RESUME);
    if (r == ManagerResult::OK) mServices.entry(service).requestedState = RESUME;
    return r;
}

}  // namespace NimboManager
}  // namespace android
