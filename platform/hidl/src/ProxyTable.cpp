#include "ProxyTable.h"

namespace android {
namespace hardware {

sp<BpHwBinder> ProxyTable::get(const std::string& endpoint, uint64_t id) {
    sp<BpHwBinder> proxy;
    std::lock_guard<std::mutex> lock(mLock);
    auto key = std::make_pair(endpoint, id);
    auto it = mProxies.find(key);
    if (it != mProxies.end()) proxy = it->second.promote();
    if (proxy == nullptr) {
        sp<RemoteProcess> process;
        auto rit = mRemotes.find(endpoint);
        if (rit != mRemotes.end()) process = rit->second.promote();
        if (process == nullptr) {
            process = new RemoteProcess(endpoint);
            mRemotes[endpoint] = process;
        }
        proxy = new BpHwBinder(process, id);
        mProxies[key] = proxy;
    }
    return proxy;
}

void ProxyTable::forget(BpHwBinder* proxy) {
    std::lock_guard<std::mutex> lock(mLock);
    auto it = mProxies.find(std::make_pair(proxy->endpoint(), proxy->objectId()));
    if (it != mProxies.end() && it->second.unsafe_get() == proxy) mProxies.erase(it);
    for (auto rit = mRemotes.begin(); rit != mRemotes.end();) {
        rit = rit->second.promote() == nullptr ? mRemotes.erase(rit) : std::next(rit);
    }
}

}  // namespace hardware
}  // namespace android
