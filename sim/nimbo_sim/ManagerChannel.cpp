#define LOG_TAG "nimbo_sim"

#include "nimbo_sim/ManagerChannel.h"

#include <android-base/logging.h>
#include <errno.h>

#include <algorithm>
#include <sstream>

#include "nimbomanager.pb.h"

namespace nimbo_sim {

using namespace std::chrono_literals;

namespace {

class ManagerPeer : public ChannelPeer {
  public:
    explicit ManagerPeer(ManagerChannel& manager) : mManager(manager) {}
    void onOpen(ChannelLink& link) override { mManager.attach(&link); }
    void onMessage(ChannelMessage& message, ChannelLink& link) override {
        mManager.handle(message, link);
    }
    void onClose(ChannelLink& link) override { mManager.detach(&link); }

  private:
    ManagerChannel& mManager;
};

void AppendVarint(std::string* out, uint64_t value) {
    while (value >= 0x80) {
        out->push_back(static_cast<char>((value & 0x7f) | 0x80));
        value >>= 7;
    }
    out->push_back(static_cast<char>(value));
}

// A varint field; negative int32 values are sign-extended to 64 bits, as protobuf writes them.
void AppendField(std::string* out, int number, int32_t value) {
    AppendVarint(out, static_cast<uint64_t>(number) << 3);
    AppendVarint(out, static_cast<uint64_t>(static_cast<int64_t>(value)));
}

}  // namespace

ManagerChannel::ManagerChannel(ServiceRunner& services, ChipFileStore& files, ManagerFaults& faults)
    : mServices(services),
      mFiles(files),
      mFaults(faults),
      mStatusDelay(0),
      mHeartbeats(0),
      mBadRequests(0),
      mStopping(false) {}

ManagerChannel::~ManagerChannel() {
    std::thread timer;
    {
        std::lock_guard<std::mutex> guard(mLock);
        mStopping = true;
        mPending.clear();
        timer = std::move(mTimer);
    }
    mTimerWake.notify_all();
    if (timer.joinable()) timer.join();
}

void ManagerChannel::setStatusDelay(std::chrono::milliseconds delay) {
    std::lock_guard<std::mutex> guard(mLock);
    mStatusDelay = std::max(delay, 0ms);
}

std::chrono::milliseconds ManagerChannel::statusDelay() {
    std::lock_guard<std::mutex> guard(mLock);
    return mStatusDelay;
}

int ManagerChannel::exitService(int service, int exitCode) {
    const uint64_t cycle = mServices.cycle();
    std::optional<uint64_t> run = mServices.currentRun(service);
    if (!run) return -ESRCH;
    return exitNow(service, *run, exitCode, cycle);
}

int ManagerChannel::sendStatus(int service, int error, int status, int exitCode) {
    std::string payload;
    AppendField(&payload, 1, service);
    AppendField(&payload, 2, error);
    if (error == 0) AppendField(&payload, 3, status);
    if (error == 0 && status == NimboManagerService::STOPPED) AppendField(&payload, 4, exitCode);
    return sendToPhone(kStatusHandler, payload);
}

int ManagerChannel::sendUnparsableStatus() {
    return sendToPhone(kStatusHandler, std::string(1, '\x08'));  // a varint cut short
}

int ManagerChannel::heartbeats() {
    std::lock_guard<std::mutex> guard(mLock);
    return mHeartbeats;
}

int ManagerChannel::badRequests() {
    std::lock_guard<std::mutex> guard(mLock);
    return mBadRequests;
}

int ManagerChannel::pendingActions() {
    std::lock_guard<std::mutex> guard(mLock);
    return static_cast<int>(mPending.size());
}

std::string ManagerChannel::describeStatus() {
    std::ostringstream out;
    {
        std::lock_guard<std::mutex> guard(mLock);
        out << "status-delay-ms: " << mStatusDelay.count() << "\n"
            << "heartbeats: " << mHeartbeats << (mFaults.heartbeatSilent() ? " (silent)" : "")
            << "\n"
            << "bad-manager-requests: " << mBadRequests << "\n";
    }
    out << "services-running:";
    for (int service : mServices.running()) out << " " << service;
    out << "\n" << mFaults.describe();
    return out.str();
}

std::unique_ptr<ChannelPeer> ManagerChannel::makePeer() {
    return std::make_unique<ManagerPeer>(*this);
}

void ManagerChannel::attach(ChannelLink* link) {
    mLink.attach(link);  // the newest connection is the phone's
}

void ManagerChannel::detach(ChannelLink* link) {
    mLink.detach(link);
}

int ManagerChannel::sendToPhone(int handlerId, const std::string& payload) {
    int result = mLink.send(handlerId, payload.data(), payload.size());
    if (result == -ENOTCONN) {
        LOG(WARNING) << "manager: no channel open, message for handler " << handlerId << " lost";
    }
    return result;
}

void ManagerChannel::countBadRequest() {
    std::lock_guard<std::mutex> guard(mLock);
    ++mBadRequests;
}

void ManagerChannel::handle(ChannelMessage& message, ChannelLink& link) {
    const void* data = message.payload.data();
    const int size = static_cast<int>(message.payload.size());
    switch (message.handlerId) {
        case kStartHandler: {
            NimboManagerService::StartServiceRequest request;
            if (!request.ParseFromArray(data, size)) break;
            const int service = request.service();
            mServices.noteStartRequest(service, request.dynamic_service());
            if (!mFaults.serviceSilent(service)) {
                schedule(statusDelay(),
                         [this, service](uint64_t cycle) { handleStart(service, cycle); });
            }
            return;
        }
        case kStopHandler: {
            NimboManagerService::StopServiceRequest request;
            if (!request.ParseFromArray(data, size)) break;
            const int service = request.service();
            mServices.noteStopRequest(service);
            if (!mFaults.serviceSilent(service)) {
                schedule(statusDelay(),
                         [this, service](uint64_t cycle) { handleStop(service, cycle); });
            }
            return;
        }
        case kHeartbeatHandler: {
            {
                std::lock_guard<std::mutex> guard(mLock);
                ++mHeartbeats;
            }
            if (!mFaults.heartbeatSilent()) link.send(kHeartbeatHandler, nullptr, 0);
            return;
        }
        case kPushFileHandler:
            handlePushFile(message, link);
            return;
        case kDeleteFileHandler:
            handleDeleteFile(message, link);
            return;
        default:
            LOG(WARNING) << "manager: no handler " << message.handlerId;
            break;
    }
    if (message.handlerId == kStartHandler || message.handlerId == kStopHandler) {
        LOG(ERROR) << "manager: request for handler " << message.handlerId << " does not parse";
    }
    countBadRequest();
}

template <typename Request, typename Response, typename Act>
void ManagerChannel::answerFileRequest(int handlerId, ChannelMessage& message, ChannelLink& link,
                                       Act act) {
    Request request;
    if (!request.ParseFromArray(message.payload.data(), message.payload.size())) {
        LOG(ERROR) << "manager: request for handler " << handlerId << " does not parse";
        countBadRequest();
        return;
    }
    Response response;
    response.set_service(request.service());
    response.set_error(NimboManagerService::NO_ERROR);
    response.set_path(request.path());
    const std::optional<FileFault> fault = mFaults.takeFileFault();
    if (fault && fault->kind == FileFault::kSilent) return;
    if (fault && fault->kind == FileFault::kError) {
        response.set_error(static_cast<NimboManagerService::Error>(fault->error));
    } else {
        response.set_error(act(request));
        if (fault && fault->kind == FileFault::kStalePath)
            response.set_path(request.path() + ".stale");
    }
    std::string bytes = response.SerializeAsString();
    if (fault && fault->kind == FileFault::kLate) {
        // Sent to whichever connection is open then, like any later message.
        schedule(fault->delay,
                 [this, handlerId, bytes](uint64_t) { sendToPhone(handlerId, bytes); });
        return;
    }
    link.send(handlerId, bytes.data(), bytes.size());
}

void ManagerChannel::handlePushFile(ChannelMessage& message, ChannelLink& link) {
    using NimboManagerService::PushFileRequest;
    answerFileRequest<PushFileRequest, NimboManagerService::PushFileResponse>(
            kPushFileHandler, message, link, [&](const PushFileRequest& request) {
                return mFiles.push(request.path(), message.buffer.get(), message.bufferOffset,
                                   message.bufferSize, request.size())
                               ? NimboManagerService::NO_ERROR
                               : NimboManagerService::PUSH_FILE_FAILED;
            });
}

void ManagerChannel::handleDeleteFile(ChannelMessage& message, ChannelLink& link) {
    using NimboManagerService::DeleteFileRequest;
    answerFileRequest<DeleteFileRequest, NimboManagerService::DeleteFileResponse>(
            kDeleteFileHandler, message, link, [&](const DeleteFileRequest& request) {
                return mFiles.remove(request.path()) ? NimboManagerService::NO_ERROR
                                                     : NimboManagerService::DELETE_PATH_FAILED;
            });
}

void ManagerChannel::handleStart(int service, uint64_t cycle) {
    NimboManagerService::ServiceStatusResponse response;
    response.set_service(static_cast<NimboManagerService::Service>(service));
    std::optional<ManagerFaults::ExitFault> exitFault;
    uint64_t run = 0;
    if (std::optional<int> failure = mFaults.startError(service)) {
        if (mServices.cycle() != cycle) return;  // the chip was powered off meanwhile
        response.set_error(static_cast<NimboManagerService::Error>(*failure));
    } else {
        std::optional<uint64_t> started = mServices.start(service, cycle);
        if (!started) return;
        if (*started == 0) {
            response.set_error(NimboManagerService::SERVICE_ALREADY_STARTED);
        } else {
            run = *started;
            response.set_error(NimboManagerService::NO_ERROR);
            response.set_status(NimboManagerService::STARTED);
            exitFault = mFaults.takeExitAfterStart(service);
        }
    }
    sendToPhone(kStatusHandler, response.SerializeAsString());
    if (exitFault) {
        const int exitCode = exitFault->exitCode;
        schedule(exitFault->after, [this, service, run, exitCode](uint64_t cycle) {
            exitNow(service, run, exitCode, cycle);
        });
    }
}

void ManagerChannel::handleStop(int service, uint64_t cycle) {
    NimboManagerService::ServiceStatusResponse response;
    response.set_service(static_cast<NimboManagerService::Service>(service));
    std::optional<bool> stopped = mServices.stop(service, cycle);
    if (!stopped) return;
    if (!*stopped) {
        response.set_error(NimboManagerService::SERVICE_NOT_STARTED);
    } else {
        response.set_error(NimboManagerService::NO_ERROR);
        response.set_status(NimboManagerService::STOPPED);
        response.set_exit_code(0);
    }
    sendToPhone(kStatusHandler, response.SerializeAsString());
}

int ManagerChannel::exitNow(int service, uint64_t run, int exitCode, uint64_t cycle) {
    // Stopped, restarted or powered off meanwhile.
    if (!mServices.end(service, run, cycle)) return -ESRCH;
    NimboManagerService::ServiceStatusResponse response;
    response.set_service(static_cast<NimboManagerService::Service>(service));
    response.set_error(NimboManagerService::NO_ERROR);
    response.set_status(NimboManagerService::STOPPED);
    response.set_exit_code(exitCode);
    return sendToPhone(kStatusHandler, response.SerializeAsString());
}

void ManagerChannel::onPowerOff() {
    {
        std::lock_guard<std::mutex> guard(mLock);
        mServices.powerOff();
        mPending.clear();
    }
    mFiles.clear();
}

void ManagerChannel::schedule(std::chrono::milliseconds delay, Action action) {
    uint64_t cycle;
    {
        std::lock_guard<std::mutex> guard(mLock);
        if (mStopping) return;
        cycle = mServices.cycle();
    }
    if (delay == 0ms) {
        action(cycle);
        return;
    }
    {
        std::lock_guard<std::mutex> guard(mLock);
        if (mStopping || cycle != mServices.cycle()) return;
        mPending.emplace(Clock::now() + delay, Pending{cycle, std::move(action)});
        if (!mTimer.joinable()) mTimer = std::thread([this] { timerLoop(); });
    }
    mTimerWake.notify_all();
}

void ManagerChannel::timerLoop() {
    std::unique_lock<std::mutex> lock(mLock);
    android::base::ScopedLockAssertion locked(mLock);
    while (!mStopping) {
        if (mPending.empty()) {
            mTimerWake.wait(lock);
            continue;
        }
        auto next = mPending.begin();
        const Clock::time_point due = next->first;  // the entry may go while waiting
        if (Clock::now() < due) {
            mTimerWake.wait_until(lock, due);
            continue;
        }
        Pending pending = std::move(next->second);
        mPending.erase(next);
        if (pending.cycle != mServices.cycle()) continue;  // the chip was powered off meanwhile
        lock.unlock();
        pending.action(pending.cycle);
        lock.lock();
    }
}

}  // namespace nimbo_sim
