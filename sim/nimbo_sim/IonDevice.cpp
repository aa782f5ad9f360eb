#define LOG_TAG "nimbo_sim"

#include "nimbo_sim/IonDevice.h"

#include <errno.h>
#include <fcntl.h>
#include <string.h>
#include <unistd.h>

#include <algorithm>
#include <map>

#include "kdev/HostDriver.h"

namespace nimbo_sim {

using android::base::unique_fd;

namespace {

// The legacy request records: {int32 handle, int32 fd} and {int32 handle}.
struct FdData {
    int32_t handle;
    int32_t fd;
};

// Only memfds stand for shared-memory buffers on the host; they are the files that take seals.
bool IsBuffer(int fd) {
    return fcntl(fd, F_GET_SEALS) >= 0;
}

}  // namespace

void IonDevice::serve(int fd) {
    std::map<int32_t, unique_fd> handles;
    int32_t nextHandle = 1;
    kdev::wire::Request request;
    std::vector<uint8_t> input;
    unique_fd passed;
    while (kdev::driver::ReceiveRequest(fd, &request, &input, &passed)) {
        int result = 0;
        FdData data{};
        size_t outputSize = 0;
        int passFd = -1;
        if (!input.empty()) memcpy(&data, input.data(), std::min(input.size(), sizeof(data)));
        if (request.op == kdev::wire::kOpOpen) {
            result = 0;
        } else if (request.op != kdev::wire::kOpIoctl) {
            result = -EINVAL;
        } else if (request.request == kImport) {
            if (passed.get() < 0) {
                result = -EBADF;
            } else if (!IsBuffer(passed.get())) {
                result = -EINVAL;
            } else {
                data.handle = nextHandle++;
                handles[data.handle] = std::move(passed);
                outputSize = sizeof(data);
                std::lock_guard<std::mutex> guard(mLock);
                ++mHandlesHeld;
            }
        } else if (request.request == kShare || request.request == kMap) {
            auto it = handles.find(data.handle);
            if (it == handles.end()) {
                result = -EINVAL;
            } else {
                passFd = it->second.get();
                data.fd = -1;  // the caller's side writes in the descriptor it receives
                outputSize = sizeof(data);
            }
        } else if (request.request == kFree) {
            if (handles.erase(data.handle) == 0) {
                result = -EINVAL;
            } else {
                std::lock_guard<std::mutex> guard(mLock);
                --mHandlesHeld;
            }
        } else {
            result = -ENOTTY;
        }
        passed.reset();
        if (kdev::driver::SendReply(fd, kdev::wire::kKindReply, result, 0, &data, outputSize, 0,
                                    passFd) != 0) {
            break;
        }
    }
    std::lock_guard<std::mutex> guard(mLock);
    mHandlesHeld -= static_cast<int>(handles.size());
}

int IonDevice::handlesHeld() {
    std::lock_guard<std::mutex> guard(mLock);
    return mHandlesHeld;
}

}  // namespace nimbo_sim
