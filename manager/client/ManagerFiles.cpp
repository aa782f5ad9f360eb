// File push and path deletion on the chip. A pushed file travels as the client's shared-memory
// buffer, re-shared for the channel (the content is never copied here); each request waits at
// most 200 ms for the chip's answer, matched by path, with the chip held active meanwhile.
#define LOG_TAG "NimboManagerServer"

#include <android-base/logging.h>
#include <platform/Trace.h>
#include <unistd.h>

#include <chrono>

#include "IonUtils.h"
#include "ManagerServer.h"
#include "NimboChannels.h"

namespace android {
namespace NimboManager {

namespace {

using namespace std::chrono_literals;

namespace ManagerChannel = NimboChannels::Manager;

constexpr auto kResponseWait = 200ms;
constexpr int kTimedOut = static_cast<int>(ManagerResult::TIMED_OUT);

int firstDescriptor(const hardware::hidl_handle& handle) {
    const native_handle_t* h = handle.getNativeHandle();
    return h != nullptr && h->numFds >= 1 ? h->data[0] : -1;
}

}  // namespace

hardware::Return<ManagerResult> ManagerServer::pushFile(
        int32_t service, const hardware::hidl_vec<FileTransferRequest>& requests) {
    TRACE_SCOPE("pushFile");
    std::lock_guard<std::mutex> lock(mManagerLock);
    const NimboStateControl prev = mNimboState;
    // An id the chip does not know is refused before the chip is woken for nothing.
    NimboManagerService::Service converted;
    if (!convertService(service, &converted)) return ManagerResult::PUSH_FILE_FAILED;
    ManagerResult r = switchToState(RESUME);
    if (r != ManagerResult::OK) return r;

    bool failed = false;
    for (const FileTransferRequest& request : requests) {
        const int fd = firstDescriptor(request.handle);
        LOG(DEBUG) << "pushFile: Push file size " << request.size << " to Nimbo";
        if (fd < 0 || request.size == 0) {
            LOG(ERROR) << "pushFile: Bad file.";
            failed = true;
            break;
        }
        const int pushed = pushFileInternal(service, fd, request.param,
                                            static_cast<long>(request.size), request.path);
        if (pushed != 0) {
            LOG(ERROR) << "pushFile: Failed to push file: " << -pushed;
            failed = true;
            break;
        }
    }
    if (failed) {
        switchToState(prev);
        LOG(ERROR) << "pushFile: Failed due to push file error, returning "
                   << static_cast<int>(ManagerResult::PUSH_FILE_FAILED);
        return ManagerResult::PUSH_FILE_FAILED;
    }
    ManagerResult restored = switchToState(prev);
    if (restored != ManagerResult::OK) {
        LOG(ERROR) << "pushFile: Failed due to restore state error, returning "
                   << static_cast<int>(restored);
    }
    return restored;
}

int ManagerServer::pushFileInternal(int service, int fd, int param, long size,
                                    const std::string& path) {
    TRACE_SCOPE("pushFileInternal");
    NimboManagerService::PushFileRequest request;
    NimboManagerService::Service converted;
    if (!convertService(service, &converted)) return -EINVAL;
    request.set_service(converted);
    request.set_param(static_cast<uint64_t>(static_cast<int64_t>(param)));
    request.set_size(static_cast<uint64_t>(size));
    request.set_path(path);

    const PendingFileTransfer::Outcome outcome =
            mPushTransfer.exchange(path, kResponseWait, [&]() REQUIRES(mManagerLock) {
                // A failed conversion gives a buffer of -1, which the send refuses.
                const int shared = vellumix_common::convertIonBufferFd(fd);
                std::unique_ptr<nimbo::HardwareBuffer> buffer =
                        nimbo::HardwareBuffer::Create(shared, static_cast<unsigned long>(size), 0);
                const int sent =
                        sendMessage(ManagerChannel::kPushFileHandler, request, buffer.get());
                buffer.reset();
                if (shared >= 0) close(shared);
                return sent;
            });
    if (outcome.sent != 0) {
        LOG(ERROR) << "pushFileInternal: Failed to send PUSH_FILE request: " << -outcome.sent;
        return outcome.sent;
    }
    return outcome.answer.value_or(kTimedOut);
}

hardware::Return<ManagerResult> ManagerServer::deletePath(int32_t service,
                                                          const hardware::hidl_string& path) {
    TRACE_SCOPE("deletePath");
    LOG(DEBUG) << "deletePath: Deleting " << path.c_str() << " on Nimbo.";
    std::lock_guard<std::mutex> lock(mManagerLock);
    const NimboStateControl prev = mNimboState;
    NimboManagerService::Service converted;
    if (!convertService(service, &converted)) return ManagerResult::DELETE_PATH_FAILED;
    ManagerResult r = switchToState(RESUME);
    if (r != ManagerResult::OK) return r;

    NimboManagerService::DeleteFileRequest request;
    request.set_service(converted);
    request.set_path(path);
    // The transfer's lock is released when exchange() returns, before the state is restored:
    // leaving the active state closes the channel, which waits for a response handler that may be
    // waiting for that lock.
    const PendingFileTransfer::Outcome outcome =
            mDeleteTransfer.exchange(path, kResponseWait, [&]() REQUIRES(mManagerLock) {
                return sendMessage(ManagerChannel::kDeleteFileHandler, request);
            });
    if (outcome.sent != 0) {
        LOG(ERROR) << "deletePath: Failed to send DELETE_FILE request: " << -outcome.sent;
        LOG(ERROR) << "deletePath: Failed due to delete path error, returning "
                   << static_cast<int>(ManagerResult::DELETE_PATH_FAILED);
        switchToState(prev);
        return ManagerResult::DELETE_PATH_FAILED;
    }
    const ManagerResult restored = switchToState(prev);
    if (!outcome.answer) {
        LOG(ERROR) << "deletePath: Failed due to delete path timeout, returning " << kTimedOut;
        return ManagerResult::TIMED_OUT;
    }
    if (restored != ManagerResult::OK) {
        LOG(ERROR) << "deletePath: Failed due to restore state error, returning "
                   << static_cast<int>(restored);
        return restored;
    }
    if (*outcome.answer != 0) {
        // The chip's error numbers are not the interface's: its 12 (a path that does not exist,
        // say) would read NIMBO_FATAL, its 4 SERVICE_ALREADY_STARTED. The handler logged it.
        LOG(ERROR) << "deletePath: Failed due to delete path error, returning "
                   << static_cast<int>(ManagerResult::DELETE_PATH_FAILED);
        return ManagerResult::DELETE_PATH_FAILED;
    }
    return ManagerResult::OK;
}

void ManagerServer::pushFileResponseHandler(const nimbo::Message& message) {
    TRACE_SCOPE("pushFileResponseHandler");
    NimboManagerService::PushFileResponse response;
    if (!response.ParseFromArray(message.getPayload(),
                                 static_cast<int>(message.getPayloadSize()))) {
        LOG(ERROR) << "pushFileResponseHandler: Could not parse response.";
        return;
    }
    if (response.error() != NimboManagerService::NO_ERROR) {
        LOG(ERROR) << "pushFileResponseHandler: Failed to add file " << response.path() << " : "
                   << static_cast<int>(response.error());
    }
    if (!mPushTransfer.complete(response.path(), static_cast<int>(response.error()))) {
        LOG(ERROR) << "pushFileResponseHandler: response obsolete " << response.path();
    }
}

void ManagerServer::deleteFileResponseHandler(const nimbo::Message& message) {
    TRACE_SCOPE("deleteFileResponseHandler");
    NimboManagerService::DeleteFileResponse response;
    if (!response.ParseFromArray(message.getPayload(),
                                 static_cast<int>(message.getPayloadSize()))) {
        LOG(ERROR) << "deleteFileResponseHandler: Could not parse response.";
        return;
    }
    if (response.error() != NimboManagerService::NO_ERROR) {
        LOG(ERROR) << "deleteFileResponseHandler: Failed to delete file: "
                   << static_cast<int>(response.error());
    }
    if (!mDeleteTransfer.complete(response.path(), static_cast<int>(response.error()))) {
        LOG(ERROR) << "deleteFileResponseHandler: response obsolete " << response.path();
    }
}

}  // namespace NimboManager
}  // namespace android
