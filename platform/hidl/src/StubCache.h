/*
 * One stub per local interface object, so an object sent twice is the same binder.
 */
#pragma once

#include <android/hidl/base/1.0/IBase.h>
#include <hwbinder/IBinder.h>

namespace android {
namespace hardware {
namespace details {

// Called by a stub as it goes away.
void forgetStub(hidl::base::V1_0::IBase* impl, BHwBinder* stub);

}  // namespace details
}  // namespace hardware
}  // namespace android
