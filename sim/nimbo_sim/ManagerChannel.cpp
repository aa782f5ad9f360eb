#define LOG_TAG "nimbo_sim"

#include "nimbo_sim/ManagerChannel.h"

#include <android-base/logging.h>
#include <errno.h>
#include <sys/mman.h>
#include <sys/sendfile.h>
#include <unistd.h>

#include <sstream>

#include "nimbomanager.pb.h"

namespace nimbo_sim {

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

ManagerChannel::ManagerChannel()
    : mStatusDelay(0),
      mNextRunId(1),
      mHeartbeatSilent(false),
      mHeartbeats(0),
      mBadRequests(0),
      mEpoch(0),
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
    mStatusDelay = std::max(delay, std::chrono::milliseconds(0));
}

std::chrono::milliseconds ManagerChannel::statusDelay() {
    std::lock_guard<std::mutex> guard(mLock);
    return mStatusDelay;
}

void ManagerChannel::failStarts(int service, int error) {
    std::lock_guard<std::mutex> guard(mLock);
    if (error == 0) {
        mFailingStarts.erase(service);
    } else {
        mFailingStarts[service] = error;
    }
}

void ManagerChannel::setServiceSilent(int service, bool silent) {
    std::lock_guard<std::mutex> guard(mLock);
    if (silent) {
        mSilentServices.insert(service);
    } else {
        mSilentServices.erase(service);
    }
}

int ManagerChannel::exitService(int service, int exitCode) {
    uint64_t run;
    uint64_t epoch;
    {
        std::lock_guard<std::mutex> guard(mLock);
        auto it = mRunIds.find(service);
        if (it == mRunIds.end()) return -ESRCH;
        run = it->second;
        epoch = mEpoch;
    }
    return exitNow(service, run, exitCode, epoch);
}

void ManagerChannel::exitAfterStart(int service, int exitCode, std::chrono::milliseconds after) {
    std::lock_guard<std::mutex> guard(mLock);
    mExitFaults[service] = {exitCode, std::max(after, std::chrono::milliseconds(0))};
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

void ManagerChannel::setHeartbeatSilent(bool silent) {
    std::lock_guard<std::mutex> guard(mLock);
    mHeartbeatSilent = silent;
}

void ManagerChannel::clearFaults() {
    std::lock_guard<std::mutex> guard(mLock);
    mFailingStarts.clear();
    mSilentServices.clear();
    mExitFaults.clear();
    mFileFaults.clear();
    mHeartbeatSilent = false;
}

std::map<int, ServiceRecord> ManagerChannel::services() {
    std::lock_guard<std::mutex> guard(mLock);
    return mServices;
}

std::vector<int> ManagerChannel::runningServices() {
    std::lock_guard<std::mutex> guard(mLock);
    std::vector<int> running;
    for (const auto& [service, run] : mRunIds) running.push_back(service);
    return running;
}

std::optional<bool> ManagerChannel::lastDynamicService(int service) {
    std::lock_guard<std::mutex> guard(mLock);
    auto it = mServices.find(service);
    if (it == mServices.end() || it->second.startRequests == 0) return std::nullopt;
    return it->second.lastDynamic;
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

std::string ManagerChannel::describeServices() {
    std::lock_guard<std::mutex> guard(mLock);
    std::ostringstream out;
    for (const auto& [service, record] : mServices) {
        out << "service " << service << ": " << (record.running ? "running" : "stopped")
            << " dynamic="
            << (record.startRequests == 0 ? "none"
                : record.lastDynamic      ? "true"
                                          : "false")
            << " starts=" << record.startRequests << " stops=" << record.stopRequests << "\n";
    }
    if (mServices.empty()) out << "no services\n";
    return out.str();
}

std::string ManagerChannel::describeFaults() {
    std::lock_guard<std::mutex> guard(mLock);
    std::ostringstream out;
    out << "status-delay-ms: " << mStatusDelay.count() << "\n"
        << "heartbeats: " << mHeartbeats << (mHeartbeatSilent ? " (silent)" : "") << "\n"
        << "bad-manager-requests: " << mBadRequests << "\n"
        << "services-running:";
    for (const auto& [service, run] : mRunIds) out << " " << service;
    out << "\n";
    for (const auto& [service, error] : mFailingStarts) {
        out << "fault: service " << service << " fails to start with error " << error << "\n";
    }
    for (int service : mSilentServices) out << "fault: service " << service << " is silent\n";
    if (!mFileFaults.empty()) out << "fault: next file requests: " << mFileFaults.size() << "\n";
    for (const auto& [service, fault] : mExitFaults) {
        out << "fault: service " << service << " exits with " << fault.exitCode << " "
            << fault.after.count() << " ms after its next start\n";
    }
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

void ManagerChannel::handle(ChannelMessage& message, ChannelLink& link) {
    const void* data = message.payload.data();
    const int size = static_cast<int>(message.payload.size());
    switch (message.handlerId) {
        case kStartHandler: {
            NimboManagerService::StartServiceRequest request;
            if (!request.ParseFromArray(data, size)) break;
            const int service = request.service();
            bool silent;
            {
                std::lock_guard<std::mutex> guard(mLock);
                ServiceRecord& record = mServices[service];
                ++record.startRequests;
                record.lastDynamic = request.dynamic_service();
                silent = mSilentServices.count(service) > 0;
            }
            if (!silent) {
                schedule(statusDelay(),
                         [this, service](uint64_t epoch) { handleStart(service, epoch); });
            }
            return;
        }
        case kStopHandler: {
            NimboManagerService::StopServiceRequest request;
            if (!request.ParseFromArray(data, size)) break;
            const int service = request.service();
            bool silent;
            {
                std::lock_guard<std::mutex> guard(mLock);
                ++mServices[service].stopRequests;
                silent = mSilentServices.count(service) > 0;
            }
            if (!silent) {
                schedule(statusDelay(),
                         [this, service](uint64_t epoch) { handleStop(service, epoch); });
            }
            return;
        }
        case kHeartbeatHandler: {
            bool silent;
            {
                std::lock_guard<std::mutex> guard(mLock);
                ++mHeartbeats;
                silent = mHeartbeatSilent;
            }
            if (!silent) link.send(kHeartbeatHandler, nullptr, 0);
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
    std::lock_guard<std::mutex> guard(mLock);
    ++mBadRequests;
}

void ManagerChannel::injectFileFault(FileFault fault, int count) {
    std::lock_guard<std::mutex> guard(mLock);
    for (int i = 0; i < count; ++i) mFileFaults.push_back(fault);
}

bool ManagerChannel::takeFileFault(FileFault* fault) {
    std::lock_guard<std::mutex> guard(mLock);
    if (mFileFaults.empty()) return false;
    *fault = mFileFaults.front();
    mFileFaults.pop_front();
    return true;
}

namespace {

std::string ReadContent(int fd, uint64_t size) {
    std::string content(size, '\0');
    ssize_t n = size == 0 ? 0 : pread(fd, content.data(), size, 0);
    content.resize(n < 0 ? 0 : n);
    return content;
}

}  // namespace

std::map<std::string, std::string> ManagerChannel::files() {
    std::lock_guard<std::mutex> guard(mLock);
    std::map<std::string, std::string> files;
    for (const auto& [path, file] : mFiles)
        files[path] = ReadContent(file.content.get(), file.size);
    return files;
}

bool ManagerChannel::fileContent(const std::string& path, std::string* content) {
    std::lock_guard<std::mutex> guard(mLock);
    auto it = mFiles.find(path);
    if (it == mFiles.end()) return false;
    *content = ReadContent(it->second.content.get(), it->second.size);
    return true;
}

std::string ManagerChannel::describeFiles() {
    std::lock_guard<std::mutex> guard(mLock);
    std::ostringstream out;
    for (const auto& [path, file] : mFiles) out << path << " " << file.size << "\n";
    if (mFiles.empty()) out << "no files\n";
    return out.str();
}

template <typename Request, typename Response, typename Act>
void ManagerChannel::answerFileRequest(int handlerId, ChannelMessage& message, ChannelLink& link,
                                       Act act) {
    Request request;
    if (!request.ParseFromArray(message.payload.data(), message.payload.size())) {
        LOG(ERROR) << "manager: request for handler " << handlerId << " does not parse";
        std::lock_guard<std::mutex> guard(mLock);
        ++mBadRequests;
        return;
    }
    Response response;
    response.set_service(request.service());
    response.set_error(NimboManagerService::NO_ERROR);
    response.set_path(request.path());
    FileFault fault;
    const bool faulty = takeFileFault(&fault);
    if (faulty && fault.kind == FileFault::kSilent) return;
    if (faulty && fault.kind == FileFault::kError) {
        response.set_error(static_cast<NimboManagerService::Error>(fault.error));
    } else {
        response.set_error(act(request));
        if (faulty && fault.kind == FileFault::kStalePath)
            response.set_path(request.path() + ".stale");
    }
    std::string bytes = response.SerializeAsString();
    if (faulty && fault.kind == FileFault::kLate) {
        // Sent to whichever connection is open then, like any later message.
        schedule(fault.delay,
                 [this, handlerId, bytes](uint64_t) { sendToPhone(handlerId, bytes); });
        return;
    }
    link.send(handlerId, bytes.data(), bytes.size());
}

void ManagerChannel::handlePushFile(ChannelMessage& message, ChannelLink& link) {
    using NimboManagerService::PushFileRequest;
    answerFileRequest<PushFileRequest, NimboManagerService::PushFileResponse>(
            kPushFileHandler, message, link, [&](const PushFileRequest& request) {
                // The file is the first |size| bytes of the hardware buffer, copied by the
                // kernel into a buffer of the chip's own.
                ChipFile file;
                file.size = request.size();
                bool ok = message.buffer.get() >= 0 && !request.path().empty() &&
                          request.size() <= kMaxFileSize && request.size() <= message.bufferSize;
                if (ok) {
                    file.content.reset(memfd_create("chip-file", MFD_CLOEXEC));
                    ok = file.content.get() >= 0 &&
                         ftruncate(file.content.get(), static_cast<off_t>(file.size)) == 0;
                }
                off_t from = message.bufferOffset;
                uint64_t copied = 0;
                while (ok && copied < file.size) {
                    ssize_t n = sendfile(file.content.get(), message.buffer.get(), &from,
                                         file.size - copied);
                    ok = n > 0;  // a buffer shorter than it claims ends the copy early
                    copied += ok ? n : 0;
                }
                if (!ok) {
                    LOG(WARNING) << "manager: cannot push " << request.size() << " bytes to '"
                                 << request.path() << "'";
                    return NimboManagerService::PUSH_FILE_FAILED;
                }
                std::lock_guard<std::mutex> guard(mLock);
                mFiles[request.path()] = std::move(file);
                return NimboManagerService::NO_ERROR;
            });
}

void ManagerChannel::handleDeleteFile(ChannelMessage& message, ChannelLink& link) {
    using NimboManagerService::DeleteFileRequest;
    answerFileRequest<DeleteFileRequest, NimboManagerService::DeleteFileResponse>(
            kDeleteFileHandler, message, link, [&](const DeleteFileRequest& request) {
                // A path names a file, or a folder holding the files below it.
                const std::string& path = request.path();
                std::string folder = path;
                if (folder.empty() || folder.back() != '/') folder += '/';
                bool found = false;
                std::lock_guard<std::mutex> guard(mLock);
                for (auto it = mFiles.begin(); it != mFiles.end();) {
                    if (!path.empty() && (it->first == path || it->first.rfind(folder, 0) == 0)) {
                        it = mFiles.erase(it);
                        found = true;
                    } else {
                        ++it;
                    }
                }
                return found ? NimboManagerService::NO_ERROR
                             : NimboManagerService::DELETE_PATH_FAILED;
            });
}

void ManagerChannel::handleStart(int service, uint64_t epoch) {
    NimboManagerService::ServiceStatusResponse response;
    response.set_service(static_cast<NimboManagerService::Service>(service));
    std::optional<ExitFault> exitFault;
    uint64_t run = 0;
    {
        std::lock_guard<std::mutex> guard(mLock);
        if (epoch != mEpoch) return;  // the chip was powered off meanwhile
        auto failing = mFailingStarts.find(service);
        if (failing != mFailingStarts.end()) {
            response.set_error(static_cast<NimboManagerService::Error>(failing->second));
        } else if (mRunIds.count(service) > 0) {
            response.set_error(NimboManagerService::SERVICE_ALREADY_STARTED);
        } else {
            run = mNextRunId++;
            mRunIds[service] = run;
            mServices[service].running = true;
            response.set_error(NimboManagerService::NO_ERROR);
            response.set_status(NimboManagerService::STARTED);
            auto exit = mExitFaults.find(service);
            if (exit != mExitFaults.end()) {
                exitFault = exit->second;
                mExitFaults.erase(exit);
            }
        }
    }
    sendToPhone(kStatusHandler, response.SerializeAsString());
    if (exitFault) {
        const int exitCode = exitFault->exitCode;
        schedule(exitFault->after, [this, service, run, exitCode](uint64_t epoch) {
            exitNow(service, run, exitCode, epoch);
        });
    }
}

void ManagerChannel::handleStop(int service, uint64_t epoch) {
    NimboManagerService::ServiceStatusResponse response;
    response.set_service(static_cast<NimboManagerService::Service>(service));
    {
        std::lock_guard<std::mutex> guard(mLock);
        if (epoch != mEpoch) return;
        if (mRunIds.erase(service) == 0) {
            response.set_error(NimboManagerService::SERVICE_NOT_STARTED);
        } else {
            mServices[service].running = false;
            response.set_error(NimboManagerService::NO_ERROR);
            response.set_status(NimboManagerService::STOPPED);
            response.set_exit_code(0);
        }
    }
    sendToPhone(kStatusHandler, response.SerializeAsString());
}

int ManagerChannel::exitNow(int service, uint64_t run, int exitCode, uint64_t epoch) {
    {
        std::lock_guard<std::mutex> guard(mLock);
        auto it = mRunIds.find(service);
        // Stopped, restarted or powered off meanwhile.
        if (epoch != mEpoch || it == mRunIds.end() || it->second != run) return -ESRCH;
        mRunIds.erase(it);
        mServices[service].running = false;
    }
    NimboManagerService::ServiceStatusResponse response;
    response.set_service(static_cast<NimboManagerService::Service>(service));
    response.set_error(NimboManagerService::NO_ERROR);
    response.set_status(NimboManagerService::STOPPED);
    response.set_exit_code(exitCode);
    return sendToPhone(kStatusHandler, response.SerializeAsString());
}

void ManagerChannel::onPowerOff() {
    std::lock_guard<std::mutex> guard(mLock);
    ++mEpoch;
    mPending.clear();
    mRunIds.clear();
    for (auto& [service, record] : mServices) record.running = false;
    mFiles.clear();
}

void ManagerChannel::schedule(std::chrono::milliseconds delay, Action action) {
    uint64_t epoch;
    {
        std::lock_guard<std::mutex> guard(mLock);
        if (mStopping) return;
        epoch = mEpoch;
    }
    if (delay.count() == 0) {
        action(epoch);
        return;
    }
    {
        std::lock_guard<std::mutex> guard(mLock);
        if (mStopping || epoch != mEpoch) return;
        mPending.emplace(Clock::now() + delay, Pending{mEpoch, std::move(action)});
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
        if (pending.epoch != mEpoch) continue;  // the chip was powered off meanwhile
        lock.unlock();
        pending.action(pending.epoch);
        lock.lock();
    }
}

}  // namespace nimbo_sim
