/*
 * The proxies this process holds to objects of other processes: one per remote object, and one
 * RemoteProcess per endpoint, shared by the proxies to its objects.
 */
#pragma once

#include <android-base/thread_annotations.h>
#include <hwbinder/IBinder.h>
#include <utils/RefBase.h>

#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <utility>

#include "RemoteProcess.h"

namespace android {
namespace hardware {

class ProxyTable {
  public:
    // The proxy to object |id| at |endpoint|, made when there is none.
    sp<BpHwBinder> get(const std::string& endpoint, uint64_t id);
    // |proxy| is being destroyed: forgets it, and the processes no proxy refers to any more.
    void forget(BpHwBinder* proxy);

  private:
    // A leaf: nothing is called and no other lock is taken with it held.
    std::mutex mLock;
    std::map<std::pair<std::string, uint64_t>, wp<BpHwBinder>> mProxies GUARDED_BY(mLock);
    std::map<std::string, wp<RemoteProcess>> mRemotes GUARDED_BY(mLock);
};

}  // namespace hardware
}  // namespace android
