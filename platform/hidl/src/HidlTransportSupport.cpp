#include <hidl/HidlTransportSupport.h>

#include "ProcessState.h"

namespace android {
namespace hardware {

void configureRpcThreadpool(size_t maxThreads, bool callerWillJoin) {
    ProcessState::self()->configureThreadPool(maxThreads, callerWillJoin);
}

void joinRpcThreadpool() {
    ProcessState::self()->joinThreadPool();
}

bool interfacesEqual(const sp<hidl::base::V1_0::IBase>& left,
                     const sp<hidl::base::V1_0::IBase>& right) {
    if (left == nullptr || right == nullptr) return left == right;
    return toBinder(left) == toBinder(right);
}

}  // namespace hardware
}  // namespace android
