#include <hwbinder/IPCThreadState.h>
#include <unistd.h>

namespace android {
namespace hardware {

IPCThreadState* IPCThreadState::self() {
    static thread_local IPCThreadState state;
    return &state;
}

pid_t IPCThreadState::getCallingPid() const {
    return mCallingPid != 0 ? mCallingPid : getpid();
}

}  // namespace hardware
}  // namespace android
