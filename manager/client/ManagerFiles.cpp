// File push and path deletion on the chip. Not part of this build yet: both calls are refused
// with their failure result, and responses from the chip are dropped.
#define LOG_TAG "NimboManagerServer"

#include <android-base/logging.h>

#include "ManagerServer.h"

namespace android {
namespace NimboManager {

hardware::Return<ManagerResult> ManagerServer::pushFile(
        int32_t service, const hardware::hidl_vec<FileTransferRequest>& requests) {
    LOG(WARNING) << "pushFile: file transfer is not available; refusing " << requests.size()
                 << " file(s) of service " << service;
    return ManagerResult::PUSH_FILE_FAILED;
}

hardware::Return<ManagerResult> ManagerServer::deletePath(int32_t service,
                                                          const hardware::hidl_string& path) {
    LOG(WARNING) << "deletePath: file transfer is not available; refusing " << path.c_str()
                 << " of service " << service;
    return ManagerResult::DELETE_PATH_FAILED;
}

void ManagerServer::pushFileResponseHandler(const nimbo::Message& /*message*/) {}

void ManagerServer::deleteFileResponseHandler(const nimbo::Message& /*message*/) {}

}  // namespace NimboManager
}  // namespace android
