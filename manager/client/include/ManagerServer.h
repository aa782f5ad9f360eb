/*
 * The coprocessor manager: owns the chip for all clients. It brings the chip up at start-up,
 * arbitrates the power state the clients' services ask for, starts and stops services and turns
 * the chip's status messages into the clients' callbacks, and power-cycles the chip after a fatal
 * error.
 *
 * Threads and locks:
 *  - binder thread: every interface call and client-death notice, holding mManagerLock;
 *  - status handler (mStatusQueue's thread): waits under the queue's lock for a status message,
 *    then takes it off the queue and handles it under mManagerLock;
 *  - channel receiving thread: queues status messages under the queue's lock, restarts the
 *    watchdog timer on each heartbeat echo, and completes a file transfer under the lock of
 *    mPushTransfer or mDeleteTransfer; it never takes mManagerLock;
 *  - reboot threads: one per fatal report, holding mManagerLock for the whole power cycle;
 *  - thermal monitor: checks every 5 s while the chip is active and calls thermalHandler with its
 *    own mutex released; the handler takes mManagerLock for each step, never across the 2 s
 *    grace period of a thermal emergency.
 *  - watchdog and heartbeat timers: a thread each, running its callback with its timer's mutex
 *    held; the watchdog's timeout reports a fatal error (mRebootLock), the heartbeat is sent on
 *    the channel.
 * Lock order: mManagerLock first. Under it are taken, one at a time: the power controller's
 * locks, the log client's lock, the timers' mutexes (starting and stopping the timers), the lock
 * of mStatusQueue (StatusQueue.h: a message is taken, the queue counted or emptied), mRebootLock
 * (a fatal report), the lock of mAwaitedAnswers (a switch out of the active state waits on it,
 * within a bound), and the lock of mPushTransfer or mDeleteTransfer (PendingFileTransfer.h), held
 * while a file request is sent (the wait for its answer releases it). mRebootLock comes last: it
 * is taken alone, under mManagerLock or under the watchdog timer's mutex, and nothing is taken
 * while it is held but the fault history's lock, a leaf. mThermalCriticalLock is taken alone.
 * None of these is held while mManagerLock is being taken. Closing the channel waits for its
 * receiving thread, so it is never closed while a file transfer's lock is held. The service table
 * (mServices, ServiceTable.h) has no lock of its own: mManagerLock guards it. Callbacks (all
 * oneway) are called with mManagerLock held.
 *
 * The code is split by concern. The class: ManagerLifecycle.cpp (construction, start-up, power
 * on/off, channel), ManagerPowerState.cpp (suspend/standby/resume arbitration),
 * ManagerServices.cpp (services, status handling, fatal restart), ManagerDump.cpp (debug dump),
 * and ManagerFiles.cpp, ManagerFirmware.cpp, ManagerThermal.cpp, ManagerWatchdog.cpp. Types of
 * their own: ServiceTable (the started services and where their requests stand), StatusQueue (the
 * status messages and the status handler thread), PendingFileTransfer (a push or deletion
 * awaiting the chip's answer), AwaitedAnswers, RestartBackoff, FaultHistory.
 */
#pragma once

#include <android-base/thread_annotations.h>
#include <vendor/vantor_vellumix/1.0/IManagerService.h>

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

#include "AwaitedAnswers.h"
#include "FaultHistory.h"
#include "LogClient.h"
#include "ManagerTrace.h"
#include "NimboPowerKite.h"
#include "NimboStateControl.h"
#include "NimboThermalMonitor.h"
#include "NimboTimer.h"
#include "PendingFileTransfer.h"
#include "RestartBackoff.h"
#include "ServiceClientDeathRecipient.h"
#include "ServiceTable.h"
#include "StatusQueue.h"
#include "nimbo/Comm.h"
#include "nimbomanager.pb.h"

namespace android {
namespace NimboManager {

using ::vendor::vantor_vellumix::V1_0::FileTransferRequest;
using ::vendor::vantor_vellumix::V1_0::FirmwareUpdateRequest;
using ::vendor::vantor_vellumix::V1_0::IManagerService;
using ::vendor::vantor_vellumix::V1_0::IServiceStatusCallback;
using ::vendor::vantor_vellumix::V1_0::ManagerResult;
using ::vendor::vantor_vellumix::V1_0::ThermalCondition;

// NimboStateControl and its values (OFF, SUSPEND, STANDBY, RESUME) come from NimboStates.
class ManagerServer : public IManagerService, public NimboStates {
  public:
    ManagerServer();
    ~ManagerServer() override;

    // "OFF", "SUSPEND", "STANDBY" or "RESUME".
    static const char* stateName(int32_t state);

    // Start-up: thermal monitor, power on, manager channel, suspend. 0 or a negative errno.
    int32_t initialize() EXCLUDES(mManagerLock);

    // IManagerService.
    hardware::Return<ManagerResult> startService(
            int32_t service, const sp<IServiceStatusCallback>& callback) override;
    hardware::Return<ManagerResult> stopService(int32_t service) override;
    hardware::Return<ManagerResult> suspend(int32_t service) override;
    hardware::Return<ManagerResult> standby(int32_t service) override;
    hardware::Return<ManagerResult> resume(int32_t service) override;
    hardware::Return<ManagerResult> pushFile(
            int32_t service, const hardware::hidl_vec<FileTransferRequest>& requests) override;
    hardware::Return<ManagerResult> deletePath(int32_t service,
                                               const hardware::hidl_string& path) override;
    hardware::Return<ManagerResult> updateFirmware(const FirmwareUpdateRequest& request) override;
    hardware::Return<ManagerResult> useDynamicService(int32_t service) override;
    hardware::Return<ThermalCondition> getThermalCondition() override;
    // Writes the state dump to the first descriptor of |fd|.
    hardware::Return<void> debug(const hardware::hidl_handle& fd,
                                 const hardware::hidl_vec<hardware::hidl_string>& options) override;

    // The death notice's stop: stopService, except that a service whose stop is already on its
    // way is not stopped again (its client may have died after asking, or been found dead on
    // STARTED).
    ManagerResult stopServiceOfDeadClient(int32_t service) EXCLUDES(mManagerLock);

    // Reports a fatal chip error and starts a reboot thread; returns at once. Any thread.
    void notifyAllServicesFatal(const std::string& reason);

    // Receive handler of status messages (handler id 3); queues them. Channel thread.
    void serviceStatusHandler(const nimbo::Message& message) EXCLUDES(mManagerLock);

    // For the dump and tests: the state the manager believes the chip in, and the state dump.
    NimboStateControl getNimboState() EXCLUDES(mManagerLock);
    std::string dumpState() EXCLUDES(mManagerLock);
    // What the dump writes for |options|: the state dump (none), the fault history
    // ("--faults"), one fault record ("--fault N").
    std::string dumpFor(const std::vector<std::string>& options) EXCLUDES(mManagerLock);
    // Number of fatal restarts completed so far.
    int fatalRestarts() EXCLUDES(mManagerLock);

    struct NumericVersion {
        int major = 0;
        int minor = 0;
    };
    // The firmware version's last two components as numbers; (0, 0) when the text has no such
    // form. Takes no manager lock.
    NumericVersion extractNumericVersion() EXCLUDES(mManagerLock);
    // The same reading of a version text, e.g. (2, 1) for "...002.001".
    static NumericVersion parseNumericVersion(const std::string& text);

    ManagerServer(const ManagerServer&) = delete;
    ManagerServer& operator=(const ManagerServer&) = delete;

  private:
    // The one way tests reach inside (tests/ManagerServerTestAccess.h): the thermal monitor's
    // time between checks (5 s), the manager lock, the status queue, the service table, the
    // watchdog's timers.
    friend class ManagerServerTestAccess;

    // Lifecycle and start-up (ManagerLifecycle.cpp).
    void initNimboComm();
    void initHandlerThread();
    void powerOffLeftoverChip() REQUIRES(mManagerLock);
    int32_t doPowerOn() REQUIRES(mManagerLock);
    void doPowerOff() REQUIRES(mManagerLock);
    int32_t openCommAndReceive() REQUIRES(mManagerLock);
    // Closes the manager channel; the answers it can no longer bring are given up for lost.
    void closeManagerChannel() REQUIRES(mManagerLock);
    // Power-cycles the chip so that updated firmware boots (ManagerFirmware.cpp); a cycle that
    // fails leaves the update pending and says so, naming |caller|.
    void restartForFirmware(const char* caller) REQUIRES(mManagerLock);

    // Power-state arbitration (ManagerPowerState.cpp).
    ManagerResult switchToState(NimboStateControl state) REQUIRES(mManagerLock);
    // Whether switching to |target| would resume a parked chip that is found off while services
    // are in the table; if so, that is reported as a fatal error.
    bool parkedChipLostItsServices(NimboStateControl target) REQUIRES(mManagerLock);
    int32_t doPowerSuspend() REQUIRES(mManagerLock);
    int32_t doPowerStandby() REQUIRES(mManagerLock);
    // Leaving the active state: waits, within a bound, for the chip's answers to the requests in
    // flight, stops the thermal client, the watchdog and the log client, in this order, and
    // closes the manager channel.
    void stopActiveClients() REQUIRES(mManagerLock);
    int32_t doPowerResume() REQUIRES(mManagerLock);
    bool areAllServices(NimboStateControl state, const char* traceName) REQUIRES(mManagerLock);
    ManagerResult voteForState(int32_t service, NimboStateControl state) EXCLUDES(mManagerLock);
    bool isThermalCritical() EXCLUDES(mManagerLock);

    // Services and status handling (ManagerServices.cpp).
    ManagerResult stopServiceInternal(int32_t service) REQUIRES(mManagerLock);
    bool isServiceStarted(int32_t service) REQUIRES(mManagerLock);
    // Sends a start or stop request for |service|, counting the answer it awaits.
    int32_t sendServiceRequest(int handlerId, int32_t service,
                               const google::protobuf::MessageLite& request) REQUIRES(mManagerLock);
    // The requests whose answers the closed channel can no longer bring are forgotten: a stop is
    // no longer on its way (its client's death sends it again), a start counts as answered.
    void forgetLostAnswers() REQUIRES(mManagerLock);
    static bool convertService(int32_t service, NimboManagerService::Service* out);
    void handleNimboResponseLoop() EXCLUDES(mManagerLock);
    void handleNimboResponse(const NimboManagerService::ServiceStatusResponse& response)
            REQUIRES(mManagerLock);
    ServiceTable::iterator handleOnServiceError(ServiceTable::iterator entry,
                                                NimboManagerService::Error error)
            REQUIRES(mManagerLock);
    // The same with the result the client hears; returns the entry that followed.
    ServiceTable::iterator reportServiceError(ServiceTable::iterator entry, ManagerResult result)
            REQUIRES(mManagerLock);
    void rebootNimbo() EXCLUDES(mManagerLock);
    // Encodes |message| and sends it under |handlerId|, with |buffer| if any; 0 or a negative
    // errno.
    int32_t sendMessage(int handlerId, const google::protobuf::MessageLite& message,
                        nimbo::HardwareBuffer* buffer = nullptr) REQUIRES(mManagerLock);

    // Thermal protection (ManagerThermal.cpp).
    int32_t initNimboThermal() REQUIRES(mManagerLock);
    // Joins the monitor thread, whose callback takes mManagerLock: never called holding it.
    void closeNimboThermal() EXCLUDES(mManagerLock);
    int32_t startThermalClient() REQUIRES(mManagerLock);
    void stopThermalClient() REQUIRES(mManagerLock);
    // The monitor's callback, on its thread.
    void thermalHandler(NimboThermalMonitor::Condition oldCondition,
                        NimboThermalMonitor::Condition newCondition) EXCLUDES(mManagerLock);
    void notifyAllServicesThermalCritical() EXCLUDES(mManagerLock);
    void killAllServicesOnNimbo() EXCLUDES(mManagerLock);
    // The thermal lines of the state dump.
    std::string dumpThermalState() EXCLUDES(mManagerLock);

    // What runs only while the chip is active: the heartbeat watchdog and the forwarding of the
    // chip's log (ManagerWatchdog.cpp). The echo handler runs on the channel's receiving thread.
    int32_t startWatchdog() REQUIRES(mManagerLock);
    void stopWatchdog() REQUIRES(mManagerLock);
    int32_t startLogClient() REQUIRES(mManagerLock);
    void stopLogClient() REQUIRES(mManagerLock);
    void heartbeatHandler(const nimbo::Message& message);

    std::mutex mManagerLock;
    ServiceTable mServices GUARDED_BY(mManagerLock);
    std::unique_ptr<nimbo::Comm> mComm;
    std::unique_ptr<NimboPowerKite::NimboPowerKite> mPower;
    NimboStateControl mNimboState GUARDED_BY(mManagerLock);
    // The chip's log and heartbeat, while it is active (ManagerWatchdog.cpp). The timers' callbacks
    // run on their own threads and never take mManagerLock; the echo handler restarts the watchdog
    // from the channel's receiving thread.
    NimboLog::LogClient mLogClient;
    NimboTimer mWatchdogTimer{"watchdog"};
    NimboTimer mHeartbeatTimer{"heartbeat"};
    std::unique_ptr<nimbo::FunctionHandler> mStatusHandler;
    std::unique_ptr<nimbo::FunctionHandler> mHeartbeatHandler;
    std::unique_ptr<nimbo::FunctionHandler> mPushFileHandler;
    std::unique_ptr<nimbo::FunctionHandler> mDeleteFileHandler;
    bool mFirmwareUpdatePending GUARDED_BY(mManagerLock);
    // Thermal protection: the monitor, and the flag set while a thermal emergency is handled.
    NimboThermalMonitor mThermalMonitor;
    std::mutex mThermalCriticalLock;
    bool mThermalCritical GUARDED_BY(mThermalCriticalLock);
    // Set when the critical sequence begins, cleared by the first reading below Critical: one
    // sequence per critical episode, also when the chip is suspended and resumed meanwhile (the
    // monitor then reports the condition again, from Unknown).
    bool mCriticalEpisode GUARDED_BY(mThermalCriticalLock);
    // The status messages received and not yet handled, and the status handler thread.
    StatusQueue mStatusQueue;
    std::unordered_map<int32_t, bool> mDynamicServices GUARDED_BY(mManagerLock);
    // Answers to start and stop requests not received yet (status messages counted as they are
    // queued, on the channel's receiving thread).
    AwaitedAnswers mAwaitedAnswers;

    // Fatal restarts completed, for the dump.
    int mFatalRestarts GUARDED_BY(mManagerLock);
    // Reboot threads are detached; the destructor waits until none is left, since they use this
    // object.
    std::mutex mRebootLock;
    std::condition_variable mRebootCond;
    int mRebootThreads GUARDED_BY(mRebootLock);
    // Set by the destructor: fatal reports start no more reboot threads.
    bool mShuttingDown GUARDED_BY(mRebootLock);
    // A reboot thread has been started and has not begun its power cycle: later reports share it.
    bool mRestartWaiting GUARDED_BY(mRebootLock);
    // Spaces out fatal restarts that keep failing.
    RestartBackoff mRestartBackoff;
    // A record of each fatal report and its restart, kept across daemon restarts. Its lock is a
    // leaf, taken under mRebootLock by a report and under mManagerLock by a restart.
    FaultHistory mFaultHistory;
    // The fault report for |reason|, with the chip's last log lines (ManagerServices.cpp).
    FaultReport makeFaultReport(const std::string& reason);
    // What a restart found: the table, the chip state and clock mode, the zones' last readings.
    FaultHistory::RestartContext restartContext() REQUIRES(mManagerLock);

    // File transfer (ManagerFiles.cpp). One push and one deletion at a time (both run under
    // mManagerLock); the response handlers, on the channel's receiving thread, take only the
    // transfer's own lock.
    void pushFileResponseHandler(const nimbo::Message& message);
    void deleteFileResponseHandler(const nimbo::Message& message);
    // Pushes one file; 0, the chip's error, 20 when no answer came in time, or a negative errno.
    int pushFileInternal(int service, int fd, int param, long size, const std::string& path)
            REQUIRES(mManagerLock);
    PendingFileTransfer mPushTransfer;
    PendingFileTransfer mDeleteTransfer;
};

}  // namespace NimboManager
}  // namespace android
