/*
 * Thread-pool configuration and joining, and interface identity.
 */
#pragma once

#include <android/hidl/base/1.0/IBase.h>
#include <hidl/HidlBinderSupport.h>

namespace android {
namespace hardware {

// Sets the process's binder thread pool: at most |maxThreads| threads serve incoming calls and
// death notices; with |callerWillJoin| one of them is a thread that later calls
// joinRpcThreadpool(). The pool starts when the process first exports an object. With one thread,
// every incoming call and death notice is served one at a time on it. A process that exports an
// object without configuring a pool gets one binder thread of its own.
void configureRpcThreadpool(size_t maxThreads, bool callerWillJoin);
// Makes the calling thread a binder thread; does not return.
[[noreturn]] void joinRpcThreadpool();

// True when both name the same object (local or remote).
bool interfacesEqual(const sp<hidl::base::V1_0::IBase>& left,
                     const sp<hidl::base::V1_0::IBase>& right);

}  // namespace hardware
}  // namespace android
