#include "platform/DevicePath.h"

#include <stdlib.h>

namespace platform {

std::string DeviceRoot() {
    const char* root = getenv(kDeviceRootEnv);
    if (root == nullptr) return "";
    std::string result(root);
    while (result.size() > 1 && result.back() == '/') result.pop_back();
    if (result == "/") return "";
    return result;
}

std::string DevicePath(std::string_view path) {
    if (path.empty() || path.front() != '/') return std::string(path);
    return DeviceRoot().append(path);
}

}  // namespace platform
