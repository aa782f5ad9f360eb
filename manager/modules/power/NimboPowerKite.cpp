#define LOG_TAG "NimboPowerKite"

#include "NimboPowerKite.h"

#include <android-base/logging.h>
#include <errno.h>
#include <stdlib.h>
#include <string.h>

#include <chrono>

#include "NimboChannels.h"
#include "ScopedTimeLogger.h"
#include "nimbomanager.pb.h"
#include "platform/CoprocessorTraceNames.h"
#include "platform/Trace.h"

namespace android {
namespace NimboPowerKite {

namespace {

namespace SysCtrl = NimboChannels::SysCtrl;

constexpr int kSysCtrlOpenTimeoutMs = 500;
// A chip that does not take a request in this time is taken for hung and the send fails.
constexpr int kSendTimeoutMs = 2000;

using platform::trace_names::kClockMode;

// The clock mode as a trace counter, set with each change of mClockMode (under mClockLock).
void traceClockMode(int mode) {
    platform::TraceCounter(platform::kTraceTagCameraHal, kClockMode.data(), mode);
}

// The mode a successful reply confirms. A reply without a mode, or with one the chip cannot be
// in, confirms nothing: the mode is then unknown and the next request is always sent.
int confirmedMode(const NimboManagerService::ClockResponse& response) {
    if (!response.has_mode()) return NimboClockControl::Unknown;
    const int mode = response.mode();
    return mode >= 0 && mode < NimboClockControl::Unknown ? mode : NimboClockControl::Unknown;
}

}  // namespace

// Longest wait for a clock-mode reply, in seconds.
int gClockModeReplyTimeoutSeconds = 2;

NimboPowerKite::NimboPowerKite()
    : mStateManager(std::make_unique<NimboStateManager>()),
      mKernelEvent(std::make_unique<NimboKernelEvent>(
              [this](int errorCode) { kernelEventHandler(errorCode); })),
      mClockMode(NimboClockControl::Unknown),
      mAwaitedMode(-1),
      mReplyArrived(false),
      mLateReplyMode(-1) {}

NimboPowerKite::~NimboPowerKite() {
    // The listener and its event threads call back into this object: end them first.
    mKernelEvent.reset();
    std::lock_guard<std::mutex> lock(mLock);
    if (mComm != nullptr) mComm->close();
}

int NimboPowerKite::open() {
    std::lock_guard<std::mutex> lock(mLock);
    int r = mStateManager->open();
    if (r != 0) {
        LOG(ERROR) << "failed to initialize state manager: " << strerror(-r);
        return r;
    }
    r = mKernelEvent->startListeningKernelEventThread();
    if (r != 0) {
        LOG(WARNING) << "failed to start kernel event thread: " << strerror(-r);
    } else {
        LOG(INFO) << "did start kernel event thread";
    }
    if (mComm != nullptr) mComm->close();
    mComm = nimbo::Comm::Create(0);
    if (mComm == nullptr) {
        LOG(ERROR) << "failed to create comm object";
        r = mStateManager->close();
        if (r != 0) LOG(WARNING) << "error when closing state manager: " << strerror(-r);
        return -ENODEV;
    }
    mClockHandler = std::make_unique<nimbo::FunctionHandler>(
            [this](const nimbo::Message& message) { clockResponseHandler(message); });
    mComm->registerHandler(SysCtrl::kClockHandler, mClockHandler.get());
    LOG(DEBUG) << "did open";
    return 0;
}

void NimboPowerKite::close() {
    std::lock_guard<std::mutex> lock(mLock);
    if (mComm != nullptr) {
        mComm->close();
        mComm.reset();
    }
    int r = mStateManager->close();
    if (r != 0) {
        LOG(WARNING) << "error when closing state manager: " << strerror(-r);
        return;
    }
    mKernelEvent->stopListeningKernelEventThread();
    LOG(INFO) << "did stop kernel event thread";
    LOG(DEBUG) << "did close";
}

bool NimboPowerKite::isSameState(NimboStateManager::State want) {
    NimboStateManager::State state;
    int r = mStateManager->getState(&state);
    if (r != 0) {
        LOG(ERROR) << "failed to getState: " << strerror(-r);
        return false;
    }
    // A chip seen anywhere but active lost its clock setting, whatever took it there (a crash,
    // a power loss, a transition of its own): the next switch must be sent.
    if (state != NimboStateManager::ACTIVE) forgetClockMode();
    return state == want;
}

void NimboPowerKite::forgetClockMode() {
    std::lock_guard<std::mutex> clockLock(mClockLock);
    if (mClockMode == NimboClockControl::Unknown) return;
    mClockMode = NimboClockControl::Unknown;
    traceClockMode(mClockMode);
}

int NimboPowerKite::openCommAndReceiveLocked() {
    if (mComm == nullptr) {
        LOG(ERROR) << "failed to open sysctrl comm channel: " << strerror(ENODEV);
        return -ENODEV;
    }
    if (mComm->isConnected()) return 0;
    LOG(DEBUG) << "openCommAndReceiveLocked: opening mComm";
    int r = mComm->open(SysCtrl::kChannel, kSysCtrlOpenTimeoutMs);
    if (r != 0) {
        LOG(ERROR) << "failed to open sysctrl comm channel: " << strerror(-r);
        return r;
    }
    {
        // A new connection: nothing late can come from the old one.
        std::lock_guard<std::mutex> clockLock(mClockLock);
        mLateReplyMode = -1;
    }
    LOG(DEBUG) << "openCommAndReceiveLocked: start receiving mComm";
    r = mComm->startReceiving();
    if (r != 0) {
        LOG(ERROR) << "failed to start receiving: " << strerror(-r);
        return r;
    }
    return 0;
}

int NimboPowerKite::activateLocked(const char* failure) {
    if (!isSameState(NimboStateManager::ACTIVE)) {
        int r = mStateManager->setState(NimboStateManager::ACTIVE, true);
        if (r != 0) {
            LOG(ERROR) << failure << strerror(-r);
            forgetClockMode();
            return r;
        }
    }
    int r = openCommAndReceiveLocked();
    if (r != 0) return r;
    return setClockModeLocked(NimboClockControl::Functional);
}

bool NimboPowerKite::isOff() {
    std::lock_guard<std::mutex> lock(mLock);
    return isSameState(NimboStateManager::OFF);
}

int NimboPowerKite::powerOn() {
    TRACE_SCOPE("powerOn");
    ScopedTimeLogger timer("powerOn");
    std::lock_guard<std::mutex> lock(mLock);
    return activateLocked("failed to power on: ");
}

int NimboPowerKite::resume() {
    TRACE_SCOPE("resume");
    ScopedTimeLogger timer("resume");
    std::lock_guard<std::mutex> lock(mLock);
    return activateLocked("failed to resume: ");
}

int NimboPowerKite::powerOff() {
    TRACE_SCOPE("powerOff");
    ScopedTimeLogger timer("powerOff");
    std::lock_guard<std::mutex> lock(mLock);
    if (isSameState(NimboStateManager::OFF)) return 0;
    if (mComm != nullptr) mComm->close();
    int r = mStateManager->setState(NimboStateManager::OFF, true);
    // Failed or not, the chip has left the mode it was in.
    forgetClockMode();
    if (r != 0) {
        LOG(ERROR) << "failed to power off: " << strerror(-r);
        return r;
    }
    return 0;
}

int NimboPowerKite::suspend() {
    TRACE_SCOPE("suspend");
    ScopedTimeLogger timer("suspend");
    std::lock_guard<std::mutex> lock(mLock);
    if (isSameState(NimboStateManager::SUSPEND)) return 0;
    int r = mComm != nullptr ? mComm->send(SysCtrl::kSuspendHandler, nullptr, kSendTimeoutMs)
                             : -ENODEV;
    if (r != 0) {
        LOG(ERROR) << "failed to send power suspend request." << -r;
        return r;
    }
    r = mStateManager->setState(NimboStateManager::SUSPEND, true);
    // The chip took the suspend request: whatever the transition's result, its clocks are no
    // longer known.
    forgetClockMode();
    if (r != 0) {
        LOG(ERROR) << "failed to suspend: " << strerror(-r);
        return r;
    }
    mComm->close();
    return 0;
}

int NimboPowerKite::standby() {
    TRACE_SCOPE("standby");
    ScopedTimeLogger timer("standby");
    std::lock_guard<std::mutex> lock(mLock);
    return setClockModeLocked(NimboClockControl::Standby);
}

int NimboPowerKite::setClockMode(int mode) {
    TRACE_SCOPE("setClockMode");
    ScopedTimeLogger timer("setClockMode");
    if (static_cast<unsigned>(mode) >= NimboClockControl::Unknown) {
        LOG(ERROR) << "setClockMode: invalid clock mode: " << mode;
        return -EINVAL;
    }
    std::lock_guard<std::mutex> lock(mLock);
    if (!isSameState(NimboStateManager::ACTIVE)) {
        LOG(ERROR) << "setClockMode: cannot set clock because Nimbo is not resumed";
        return -EINVAL;
    }
    return setClockModeLocked(mode);
}

int NimboPowerKite::setClockModeLocked(int mode) {
    std::unique_lock<std::mutex> clockLock(mClockLock);
    android::base::ScopedLockAssertion clockLocked(mClockLock);
    if (mClockMode == mode) return 0;

    NimboManagerService::ClockRequest request;
    request.set_mode(static_cast<NimboManagerService::ClockMode>(mode));
    request.set_apply(true);
    const size_t size = request.ByteSizeLong();
    void* block = malloc(size);
    int r;
    if (block == nullptr) {
        r = -ENOMEM;
    } else if (!request.SerializeToArray(block, static_cast<int>(size))) {
        r = -EINVAL;
    } else if (mComm == nullptr) {
        r = -ENODEV;
    } else {
        mReplyArrived = false;
        mAwaitedMode = mode;
        r = mComm->send(SysCtrl::kClockHandler, block, size, nullptr, kSendTimeoutMs);
    }
    free(block);
    if (r != 0) {
        LOG(ERROR) << "failed to send power standby request." << -r;
        return r;
    }

    // One wait for this request's reply: a late reply to an earlier switch does not end it.
    const bool replied =
            mClockCond.wait_for(clockLock, std::chrono::seconds(gClockModeReplyTimeoutSeconds),
                                [this]() REQUIRES(mClockLock) { return mReplyArrived; });
    mAwaitedMode = -1;
    if (!replied) {
        LOG(ERROR) << "setClockModeLocked: timed out switching to clock mode " << mode
                   << ", current at mode " << mClockMode;
        mLateReplyMode = mode;
        return -EAGAIN;
    }
    if (mClockMode == mode) return 0;
    LOG(ERROR) << "setClockModeLocked: failed to switch to clock mode " << mode
               << ", current at mode " << mClockMode;
    return -EAGAIN;
}

int NimboPowerKite::getClockMode() {
    std::lock_guard<std::mutex> clockLock(mClockLock);
    return mClockMode;
}

std::string NimboPowerKite::getFwVersion() {
    std::lock_guard<std::mutex> lock(mLock);
    char buffer[24] = {};
    int r = mStateManager->getFwVersion(buffer, sizeof(buffer));
    if (r != 0) {
        LOG(ERROR) << "failed to get fw version: " << strerror(-r);
        return "N/A";
    }
    std::string version(buffer, sizeof(buffer));
    LOG(DEBUG) << "did get fw version [" << version << "]";
    return version;
}

void NimboPowerKite::registerErrorEventHandler(std::function<void()> handler) {
    std::function<void()> old;
    std::lock_guard<std::mutex> lock(mErrorEventLock);
    old = std::move(mErrorEventHandler);
    mErrorEventHandler = std::move(handler);
}

void NimboPowerKite::deregisterErrorEventHandler() {
    std::function<void()> old;
    std::lock_guard<std::mutex> lock(mErrorEventLock);
    old = std::move(mErrorEventHandler);
    mErrorEventHandler = nullptr;
}

void NimboPowerKite::clockResponseHandler(const nimbo::Message& message) {
    std::lock_guard<std::mutex> clockLock(mClockLock);
    if (message.getHandlerId() != SysCtrl::kClockHandler) {
        LOG(ERROR) << "clockResponseHandler: expected channel " << SysCtrl::kClockHandler
                   << " but got channel " << message.getHandlerId();
        return;
    }
    NimboManagerService::ClockResponse response;
    bool parsed = response.ParseFromArray(message.getPayload(),
                                          static_cast<int>(message.getPayloadSize()));
    const int lateMode = mLateReplyMode;
    mLateReplyMode = -1;
    const int confirmed = parsed ? confirmedMode(response) : NimboClockControl::Unknown;
    if (parsed && response.error() == 0 && lateMode >= 0 && confirmed == lateMode &&
        mAwaitedMode >= 0 && mAwaitedMode != lateMode) {
        // The reply to the switch that timed out: the chip is in that mode now, but the switch
        // in progress is still waiting for its own reply.
        LOG(WARNING) << "clockResponseHandler: late reply for clock mode " << lateMode;
        mClockMode = confirmed;
        traceClockMode(mClockMode);
        return;
    }
    if (!parsed) {
        LOG(ERROR) << "failed to parse proto (" << static_cast<int>(parsed) << ")";
    } else if (response.error() != 0) {
        LOG(ERROR) << "clockResponseHandler: failed to switch clock (" << response.error() << ")";
    } else {
        mClockMode = confirmed;
        traceClockMode(mClockMode);
    }
    mReplyArrived = true;
    mClockCond.notify_one();
}

void NimboPowerKite::kernelEventHandler(int errorCode) {
    LOG(WARNING) << "kernelEventHandler: kernel reported event: errorCode = " << errorCode;
    mLastErrorEvent = errorCode;
    std::function<void()> handler;
    {
        std::lock_guard<std::mutex> lock(mErrorEventLock);
        handler = mErrorEventHandler;
    }
    // Called outside the lock, so the handler may register or deregister handlers itself.
    if (handler) handler();
    // The chip reported a failure: whatever mode it ran in is no longer to be believed. (After
    // the handler, which may want to know what the mode was when the chip failed.)
    forgetClockMode();
}

}  // namespace NimboPowerKite
}  // namespace android
