/*
 * The binder state of the calling thread: which process made the call it is serving.
 */
#pragma once

#include <sys/types.h>

namespace android {
namespace hardware {

class IPCThreadState {
  public:
    // The calling thread's state.
    static IPCThreadState* self();

    // The pid of the process whose transaction this thread is serving; outside a transaction
    // (or serving a call made in this process), this process's own pid.
    pid_t getCallingPid() const;

  private:
    friend class ProcessState;
    IPCThreadState() = default;

    pid_t mCallingPid = 0;  // 0: no incoming transaction
};

}  // namespace hardware
}  // namespace android
