// The service table: start, stop and dynamic launch of services, the status messages of the
// chip and the callbacks they lead to, client death, and the power cycle after a fatal error.
#define LOG_TAG "NimboManagerServer"

#include <android-base/logging.h>
#include <hwbinder/IPCThreadState.h>
#include <platform/Trace.h>
#include <pthread.h>
#include <stdlib.h>
#include <time.h>

#include <chrono>
#include <optional>
#include <thread>

#include "ManagerServer.h"
#include "NimboChannels.h"
#include "UnknownFields.h"

namespace android {
namespace NimboManager {

using NimboManagerService::Error;
using NimboManagerService::ServiceStatusResponse;
using namespace std::chrono_literals;

namespace {

namespace ManagerChannel = NimboChannels::Manager;

// A chip that does not take a request in this time is taken for hung: the send fails, as any
// failed send does. Sends are made under the manager lock.
constexpr auto kSendTimeout = 2000ms;

// The interface result for each error the chip reports.
struct ErrorResult {
    Error error;
    ManagerResult result;
};
constexpr ErrorResult kErrorToResult[] = {
        {NimboManagerService::NO_ERROR, ManagerResult::OK},
        {NimboManagerService::SERVICE_ALREADY_STARTED, ManagerResult::SERVICE_ALREADY_STARTED},
        {NimboManagerService::ERROR_2, ManagerResult::NIMBO_ERROR_2},
        {NimboManagerService::ERROR_3, ManagerResult::NIMBO_ERROR_3},
        {NimboManagerService::SERVICE_NOT_STARTED, ManagerResult::SERVICE_NOT_STARTED},
        {NimboManagerService::ERROR_5, ManagerResult::NIMBO_ERROR_5},
        {NimboManagerService::ERROR_6, ManagerResult::NIMBO_ERROR_6},
        {NimboManagerService::RESUME_FAILED, ManagerResult::RESUME_FAILED},
        {NimboManagerService::SUSPEND_FAILED, ManagerResult::SUSPEND_FAILED},
        {NimboManagerService::NIMBO_FATAL, ManagerResult::NIMBO_FATAL},
        {NimboManagerService::ERROR_10, ManagerResult::NIMBO_ERROR_10},
        {NimboManagerService::PUSH_FILE_FAILED, ManagerResult::PUSH_FILE_FAILED},
        {NimboManagerService::DELETE_PATH_FAILED, ManagerResult::DELETE_PATH_FAILED},
        {NimboManagerService::STANDBY_FAILED, ManagerResult::STANDBY_FAILED},
        {NimboManagerService::NIMBO_THERMAL_CRITICAL, ManagerResult::NIMBO_THERMAL_CRITICAL},
};

// An error outside the table (none the message package names) reads as fatal.
ManagerResult translateError(Error error) {
    for (const ErrorResult& entry : kErrorToResult) {
        if (entry.error == error) return entry.result;
    }
    return ManagerResult::NIMBO_FATAL;
}

// The error a status reports, as the result its client hears; OK for none. An error the message
// package cannot name (above 14) reads as no error, but it is kept among the unknown fields and
// is still an error: the client hears UNKNOWN_ERROR.
ManagerResult statusError(const ServiceStatusResponse& response) {
    if (response.has_error()) return translateError(response.error());
    const std::optional<int64_t> unnamed =
            NimboManagerService::UnknownVarint(response.unknown_fields(), 2);
    if (!unnamed) return ManagerResult::OK;
    LOG(ERROR) << "handleNimboResponse: Service " << response.service() << " reported error "
               << *unnamed << ", which has no name here";
    return ManagerResult::UNKNOWN_ERROR;
}

// Whether a status names a service the daemon can tell; if not it is logged. A service outside
// the defined ones reads as the default, service 1, and must not be taken for it.
bool namesAService(const ServiceStatusResponse& response) {
    if (response.has_service()) return true;
    const std::optional<int64_t> unnamed =
            NimboManagerService::UnknownVarint(response.unknown_fields(), 1);
    if (unnamed) {
        LOG(ERROR) << "handleNimboResponse: Could not find service " << *unnamed;
    } else {
        LOG(ERROR) << "handleNimboResponse: a status that names no service was dropped";
    }
    return false;
}

// Whether the client of |service| is gone. Callbacks are oneway: any other failure (its queue
// full while the client does not read) is logged and the client keeps its service; if it dies,
// its death notice stops the service.
template <typename T>
bool isDeadClient(hardware::Return<T>& ret, int32_t service, const char* callback) {
    if (ret.isOk()) return false;
    if (ret.isDeadObject()) return true;
    LOG(ERROR) << "Service " << service << ": callback " << callback
               << " failed: " << ret.description();
    return false;
}

}  // namespace

bool ManagerServer::convertService(int32_t service, NimboManagerService::Service* out) {
    if (!NimboManagerService::Service_IsValid(service)) {
        LOG(ERROR) << "Service " << service << " not defined";
        return false;
    }
    *out = static_cast<NimboManagerService::Service>(service);
    return true;
}

int32_t ManagerServer::sendMessage(int handlerId, const google::protobuf::MessageLite& message,
                                   nimbo::HardwareBuffer* buffer) {
    const size_t size = message.ByteSizeLong();
    void* payload = malloc(size == 0 ? 1 : size);
    if (payload == nullptr) return -ENOMEM;
    int32_t r = message.SerializeToArray(payload, static_cast<int>(size))
                        ? mComm->send(handlerId, payload, size, buffer,
                                      static_cast<int>(kSendTimeout.count()))
                        : -EINVAL;
    free(payload);
    return r;
}

int32_t ManagerServer::sendServiceRequest(int handlerId, int32_t service,
                                          const google::protobuf::MessageLite& request) {
    // Counted before the send: the answer may be received before the send returns.
    mAwaitedAnswers.expect(service);
    const int32_t r = sendMessage(handlerId, request);
    if (r != 0) mAwaitedAnswers.cancel(service);
    return r;
}

void ManagerServer::forgetLostAnswers() {
    mServices.forgetLostAnswers(mAwaitedAnswers.takeLost());
}

hardware::Return<ManagerResult> ManagerServer::startService(
        int32_t service, const sp<IServiceStatusCallback>& callback) {
    TRACE_SCOPE("startService");
    LOG(INFO) << "startService: Service " << service;
    // Who asked, as the kernel reported it: kept for the fault history.
    const pid_t caller = hardware::IPCThreadState::self()->getCallingPid();
    // During a thermal emergency every start is refused, whatever it asks for.
    if (isThermalCritical()) {
        LOG(ERROR) << "startService: Nimbo thermal critical.";
        return ManagerResult::NIMBO_THERMAL_CRITICAL;
    }
    // Refused before anything changes: an id the chip does not know, or nobody to tell.
    NimboManagerService::Service converted;
    if (!convertService(service, &converted)) return ManagerResult::INVALID_ARGUMENT;
    if (callback == nullptr) {
        LOG(ERROR) << "startService: no callback for service " << service;
        return ManagerResult::INVALID_ARGUMENT;
    }

    std::lock_guard<std::mutex> lock(mManagerLock);
    LOG(INFO) << "startService: manager lock acquired";
    if (mServices.contains(service)) {
        LOG(ERROR) << "startService: service " << service << " already started";
        return ManagerResult::SERVICE_ALREADY_STARTED;
    }
    bool dynamicLaunch = false;
    auto dynamic = mDynamicServices.find(service);
    if (dynamic != mDynamicServices.end()) {
        dynamicLaunch = dynamic->second;
        mDynamicServices.erase(dynamic);
        if (dynamicLaunch) LOG(DEBUG) << "requesting dynamic service launch";
    }
    NimboManagerService::StartServiceRequest request;
    request.set_service(converted);
    request.set_dynamic_service(dynamicLaunch);

    LOG(INFO) << "startService: About to resume";
    ManagerResult r = switchToState(RESUME);
    LOG(INFO) << "startService: Resumed";
    if (r != ManagerResult::OK) return r;

    if (sendServiceRequest(ManagerChannel::kStartServiceHandler, service, request) != 0)
        return ManagerResult::NIMBO_FATAL;

    ServiceTable::Entry entry;
    entry.requestedState = RESUME;
    entry.callback = callback;
    entry.deathRecipient = new ServiceClientDeathRecipient(service, this);
    entry.trace = ServiceTraceSlice(service);
    entry.clientPid = caller;
    sp<ServiceClientDeathRecipient> recipient = entry.deathRecipient;
    mServices.add(service, std::move(entry));
    callback->linkToDeath(recipient, 0).isOk();
    return ManagerResult::OK;
}

hardware::Return<ManagerResult> ManagerServer::stopService(int32_t service) {
    TRACE_SCOPE("stopService");
    LOG(INFO) << "stopService: Service " << service;
    std::lock_guard<std::mutex> lock(mManagerLock);
    return stopServiceInternal(service);
}

ManagerResult ManagerServer::stopServiceInternal(int32_t service) {
    if (!isServiceStarted(service)) return ManagerResult::SERVICE_NOT_STARTED;
    ManagerResult r = switchToState(RESUME);
    if (r != ManagerResult::OK) return r;
    // A failed switch only starts a reboot thread, which waits for this lock: the entry is
    // still there.
    mServices.entry(service).requestedState = RESUME;
    NimboManagerService::StopServiceRequest request;
    NimboManagerService::Service converted;
    if (!convertService(service, &converted)) return ManagerResult::NIMBO_FATAL;
    request.set_service(converted);
    if (sendServiceRequest(ManagerChannel::kStopServiceHandler, service, request) != 0)
        return ManagerResult::NIMBO_FATAL;
    mServices.entry(service).requests.stopSent();
    return ManagerResult::OK;
}

ManagerResult ManagerServer::stopServiceOfDeadClient(int32_t service) {
    TRACE_SCOPE("stopService");
    LOG(INFO) << "stopService: Service " << service;
    std::lock_guard<std::mutex> lock(mManagerLock);
    auto entry = mServices.find(service);
    // A second stop would be answered "not started" once the first has stopped the service, and
    // that answer would go to whichever client starts the service next.
    if (entry != mServices.end() && entry->second.requests.stopOnItsWay()) {
        LOG(INFO) << "stopService: a stop of service " << service << " is on its way";
        return ManagerResult::OK;
    }
    return stopServiceInternal(service);
}

hardware::Return<ManagerResult> ManagerServer::useDynamicService(int32_t service) {
    std::lock_guard<std::mutex> lock(mManagerLock);
    if (service < 0) return ManagerResult::INVALID_ARGUMENT;
    // Only a defined id can be started, and so launched: any other is answered as before but not
    // kept, or a client could grow the table (and the dump) without bound.
    if (!NimboManagerService::Service_IsValid(service)) return ManagerResult::OK;
    mDynamicServices[service] = true;
    return ManagerResult::OK;
}

bool ManagerServer::isServiceStarted(int32_t service) {
    TRACE_SCOPE("isServiceStarted");
    if (mServices.contains(service)) return true;
    LOG(DEBUG) << "isServiceStarted: Service " << service << " is not started on Nimbo.";
    return false;
}

void ManagerServer::serviceStatusHandler(const nimbo::Message& message) {
    TRACE_SCOPE("serviceStatusHandler");
    ServiceStatusResponse response;
    if (message.getError() != 0 ||
        !response.ParseFromArray(message.getPayload(),
                                 static_cast<int>(message.getPayloadSize()))) {
        LOG(ERROR) << "serviceStatusHandler: Could not parse response.";
        return;
    }
    const bool named = response.has_service();
    const int32_t service = response.service();
    mStatusQueue.push(std::move(response));
    // Queued: a close of the channel waiting for this answer need not wait any longer.
    if (named) mAwaitedAnswers.received(service);
}

void ManagerServer::handleNimboResponseLoop() {
    pthread_setname_np(pthread_self(), "status handler");
    while (mStatusQueue.waitForMessage()) {
        // Taken off the queue under the manager lock: whoever holds that lock (a dump, a fatal
        // restart emptying the queue) sees each message either queued or handled.
        std::lock_guard<std::mutex> lock(mManagerLock);
        const std::optional<ServiceStatusResponse> response = mStatusQueue.take();
        if (!response) continue;  // a fatal restart emptied it meanwhile
        handleNimboResponse(*response);
    }
}

void ManagerServer::handleNimboResponse(const ServiceStatusResponse& response) {
    if (!namesAService(response)) return;
    const int32_t n = response.service();
    auto entry = mServices.find(n);
    if (entry == mServices.end()) {
        LOG(ERROR) << "handleNimboResponse: Could not find service " << n;
        return;
    }
    const bool answersStop = entry->second.requests.answerReceived();
    sp<IServiceStatusCallback> callback = entry->second.callback;
    const ManagerResult error = statusError(response);
    if (answersStop && response.error() == NimboManagerService::SERVICE_NOT_STARTED) {
        // The chip runs no such service (it refused the start, or the service ended while the
        // channel was closed): the entry goes, as with STOPPED, and the client hears the chip's
        // answer.
        LOG(INFO) << "Service " << n << " was not started on Nimbo; stopped";
        hardware::Return<void> ret = callback->onServiceError(error);
        mServices.erase(entry);
        if (isDeadClient(ret, n, "onServiceError")) LOG(ERROR) << "Service " << n << " is dead";
    } else if (error != ManagerResult::OK) {
        reportServiceError(entry, error);
    } else if (response.status() == NimboManagerService::STARTED) {
        LOG(INFO) << "Service " << n << " started";
        hardware::Return<void> ret = callback->onServiceStarted();
        if (isDeadClient(ret, n, "onServiceStarted")) {
            LOG(ERROR) << "Service " << n << " is dead";
            // Stopped on the chip as the client's death notice would have, which may already
            // have come and found no service to stop; the entry goes with the STOPPED status.
            // When a stop is already on its way (the notice came first), it is not sent again.
            if (!entry->second.requests.stopOnItsWay() &&
                stopServiceInternal(n) != ManagerResult::OK) {
                mServices.erase(n);
            }
        }
    } else if (response.status() == NimboManagerService::STOPPED) {
        LOG(INFO) << "Service " << n << " stopped, exit " << response.exit_code();
        hardware::Return<void> ret = callback->onServiceStopped(response.exit_code());
        mServices.erase(entry);
        if (isDeadClient(ret, n, "onServiceStopped")) LOG(ERROR) << "Service " << n << " is dead";
    } else {
        LOG(ERROR) << "Service " << n << " unknown but no error reported";
    }

    if (mServices.empty()) {
        LOG(DEBUG) << "handleNimboResponse: All services quit, suspending";
        if (mFirmwareUpdatePending) restartForFirmware("handleNimboResponse");
        switchToState(SUSPEND);
    } else if (areAllServices(STANDBY, "areAllServicesStandby")) {
        if (switchToState(STANDBY) != ManagerResult::OK) {
            LOG(ERROR) << "Failed switching to standby state";
        }
    } else if (areAllServices(SUSPEND, "areAllServicesSuspend")) {
        if (switchToState(SUSPEND) != ManagerResult::OK) {
            LOG(ERROR) << "Failed switching to suspend state";
        }
    }
}

ServiceTable::iterator ManagerServer::handleOnServiceError(ServiceTable::iterator entry,
                                                           Error error) {
    return reportServiceError(entry, translateError(error));
}

ServiceTable::iterator ManagerServer::reportServiceError(ServiceTable::iterator entry,
                                                         ManagerResult result) {
    sp<IServiceStatusCallback> callback = entry->second.callback;
    hardware::Return<void> ret = callback->onServiceError(result);
    if (isDeadClient(ret, entry->first, "onServiceError")) {
        LOG(ERROR) << "Service " << entry->first << " is dead";
        return mServices.erase(entry);
    }
    return std::next(entry);
}

FaultReport ManagerServer::makeFaultReport(const std::string& reason) {
    FaultReport report;
    report.wallMs = std::chrono::duration_cast<std::chrono::milliseconds>(
                            std::chrono::system_clock::now().time_since_epoch())
                            .count();
    struct timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    report.monotonicUs = static_cast<int64_t>(now.tv_sec) * 1000000 + now.tv_nsec / 1000;
    report.reason = reason;
    report.source = FaultSourceOfReason(reason, &report.detail);
    if (report.source == FaultSource::kErrorEvent) {
        const int code = mPower->lastErrorEvent();
        report.detail = code > ' ' && code < 0x7f ? std::string(1, static_cast<char>(code))
                                                  : std::to_string(code);
    }
    return report;
}

void ManagerServer::notifyAllServicesFatal(const std::string& reason) {
    TRACE_SCOPE("notifyAllServicesFatal");
    traceFatal(reason);
    LOG(ERROR) << "NIMBO_FATAL error is observed! Reason: " << reason
               << ". Starting a thread to reboot Nimbo.";
    LOG(ERROR) << "For developers, maybe you can check if: "
               << "1. nimbomanagerserver binary exists and is started on Nimbo; "
               << "2. Nimbo thermal reading is abnormal; "
               << "3. Some Nimbo clock mode was switched successfully. ";
    // Built from what is at hand without the manager lock, which the caller may hold: the time,
    // the reason, the chip's last log lines (the log client's ring, a leaf lock) and the clock
    // mode (the power controller's clock lock alone).
    const FaultReport report = makeFaultReport(reason);
    std::vector<std::string> chipLog = mLogClient.recentLines();
    const int32_t clockMode = mPower->getClockMode();
    {
        std::lock_guard<std::mutex> lock(mRebootLock);
        if (mShuttingDown) return;  // the manager is going away: no restart
        // A restart that has not begun tells every client and power-cycles the chip, which is all
        // this report asks for. Otherwise each call failing on a dead chip queued one more cycle:
        // hundreds of threads and minutes of restarts once the chip came back.
        if (mRestartWaiting) {
            LOG(WARNING) << "notifyAllServicesFatal: a restart is already waiting; it covers this "
                            "report";
            mFaultHistory.addToWaiting(report);
            return;
        }
        mRestartWaiting = true;
        ++mRebootThreads;
        mFaultHistory.open(report, std::move(chipLog), clockMode);
    }
    std::thread(&ManagerServer::rebootNimbo, this).detach();
}

FaultHistory::RestartContext ManagerServer::restartContext() {
    FaultHistory::RestartContext context;
    context.chipState = stateName(mNimboState);
    for (int32_t id : mServices.ids()) {
        const ServiceTable::Entry& entry = mServices.entry(id);
        context.services.push_back({id, entry.clientPid, stateName(entry.requestedState)});
    }
    for (const auto& [zone, reading] : mThermalMonitor.lastReadings()) {
        context.zones.push_back({zone, reading});
    }
    context.failedRestartsBefore = mRestartBackoff.failures();
    return context;
}

// The body of a reboot thread: a whole power cycle under the manager lock.
void ManagerServer::rebootNimbo() {
    pthread_setname_np(pthread_self(), "reboot");
    {
        // After a restart that failed, the next one waits (without the manager lock, so clients
        // are served meanwhile); another restart may fail while this one waits for the lock.
        std::unique_lock<std::mutex> lock(mManagerLock, std::defer_lock);
        for (;;) {
            mRestartBackoff.waitUntilDue();
            lock.lock();
            if (mRestartBackoff.isDue()) break;
            lock.unlock();
        }
        android::base::ScopedLockAssertion managerLocked(mManagerLock);
        uint32_t fault;
        {
            // From here on a new report (this cycle's own failed suspend, say) needs a new cycle.
            std::lock_guard<std::mutex> rebootLock(mRebootLock);
            mRestartWaiting = false;
            fault = mFaultHistory.takeWaiting();
        }
        const auto began = std::chrono::steady_clock::now();
        mFaultHistory.restartBegins(fault, restartContext());
        LOG(WARNING) << "operator(): About to shutdown nimbo";
        doPowerOff();
        LOG(WARNING) << "operator(): Nimbo shutdown";
        for (auto entry = mServices.begin(); entry != mServices.end();) {
            entry = handleOnServiceError(entry, NimboManagerService::NIMBO_FATAL);
        }
        mServices.clear();
        mDynamicServices.clear();
        mStatusQueue.clear();
        LOG(INFO) << "operator(): About to power up nimbo";
        // The power-off above may have failed (a driver that stopped answering is given up on):
        // the chip must be cold before it powers up, or it keeps services no client here has.
        powerOffLeftoverChip();
        const int32_t powerOn = doPowerOn();
        LOG(INFO) << "operator(): Nimbo up";
        const int32_t channel = openCommAndReceive();
        const ManagerResult parked = switchToState(SUSPEND);
        const bool succeeded = powerOn == 0 && channel == 0 && parked == ManagerResult::OK;
        mRestartBackoff.restartDone(succeeded);
        ++mFatalRestarts;
        // Saved by the history's own thread: a slow or full disk never holds the restart.
        traceFaultRecord(
                mFaultHistory.restartEnded(fault, succeeded,
                                           std::chrono::duration_cast<std::chrono::milliseconds>(
                                                   std::chrono::steady_clock::now() - began)
                                                   .count()));
    }
    std::lock_guard<std::mutex> lock(mRebootLock);
    --mRebootThreads;
    mRebootCond.notify_all();
}

void ServiceClientDeathRecipient::serviceDied(uint64_t /*cookie*/,
                                              const wp<hidl::base::V1_0::IBase>& /*who*/) {
    LOG(ERROR) << "Service Client " << mService << " died, stopping service...";
    const ManagerResult result = mManager->stopServiceOfDeadClient(mService);
    if (result != ManagerResult::OK) {
        LOG(ERROR) << "Cannot stop service " << mService << " error "
                   << static_cast<int32_t>(result);
    }
}

}  // namespace NimboManager
}  // namespace android
