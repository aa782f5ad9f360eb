// ProcessState: the process's endpoint, its proxies to other processes (a ProxyTable), and what
// it exports (an ExportedObjects). The polling and the thread pool are in PollLoop.cpp, the event
// loop's mechanics in EventLoop.cpp.

#define LOG_TAG "hwbinder"

#include "ProcessState.h"

#include <android-base/logging.h>

#include "Connection.h"

namespace android {
namespace hardware {

using android::base::unique_fd;

ProcessState* ProcessState::self() {
    static ProcessState* instance = new ProcessState();
    return instance;
}

ProcessState::ProcessState() = default;

status_t ProcessState::endpoint(std::string* endpoint) {
    std::lock_guard<std::mutex> lock(mLock);
    status_t err = ensureListeningLocked();
    if (err == OK) *endpoint = mEndpoint;
    return err;
}

std::string ProcessState::currentEndpoint() {
    std::lock_guard<std::mutex> lock(mLock);
    return mEndpoint;
}

status_t ProcessState::ensureListeningLocked() {
    if (!mEndpoint.empty()) return OK;
    unique_fd listener;
    status_t err = listenOnNewEndpoint(&listener, &mEndpoint);
    if (err != OK) {
        LOG(ERROR) << "cannot create the binder endpoint: " << statusToString(err);
        return err;
    }
    int fd = listener.get();
    addSourceLocked(fd,
                    LoopSource{SourceType::kListen, std::move(listener), nullptr, nullptr, false});
    mListener.start(fd);
    return OK;
}

status_t ProcessState::unflattenBinder(const std::string& endpoint, uint64_t id, bool counted,
                                       sp<IBinder>* binder, pid_t sender) {
    if (!isValidEndpoint(endpoint)) return BAD_VALUE;
    const std::string own = currentEndpoint();  // once set, it never changes
    if (sender != 0 && endpointPid(endpoint) != sender && (counted || endpoint != own)) {
        return PERMISSION_DENIED;
    }
    if (endpoint == own) {
        // One of ours came back: it is called in-process.
        sp<BHwBinder> local = mExported.lookup(id);
        if (local == nullptr) return BAD_VALUE;
        *binder = local;
        return OK;
    }
    sp<BpHwBinder> proxy = mProxies.get(endpoint, id);
    if (counted) proxy->addReceivedReference();
    *binder = proxy;
    return OK;
}

status_t ProcessState::flattenBinder(const sp<IBinder>& binder, std::string* endpoint, uint64_t* id,
                                     bool* counted) {
    if (BpHwBinder* proxy = binder->remoteBinder()) {
        *endpoint = proxy->endpoint();
        *id = proxy->objectId();
        *counted = false;
        return OK;
    }
    BHwBinder* local = binder->localBinder();
    if (local == nullptr) return BAD_TYPE;
    status_t err = this->endpoint(endpoint);
    if (err != OK) return err;
    *id = mExported.countReference(local);
    *counted = true;
    startThreadPool();
    return OK;
}

status_t ProcessState::pinLocal(const sp<BHwBinder>& binder, uint64_t* id) {
    std::string ignored;
    bool counted;
    status_t err = flattenBinder(binder, &ignored, id, &counted);
    if (err != OK) return err;
    mExported.pin(*id);
    return OK;
}

sp<BHwBinder> ProcessState::lookupLocal(uint64_t id) {
    return mExported.lookup(id);
}

void ProcessState::attributeReferences(const std::vector<uint64_t>& ids, pid_t pid) {
    if (ids.empty() || pid <= 0) return;
    mExported.attribute(ids, pid);
    std::lock_guard<std::mutex> lock(mLock);
    watchHolderLocked(pid);
}

void ProcessState::releaseReferences(const std::vector<uint64_t>& ids, pid_t pid) {
    for (uint64_t id : ids) mExported.release(id, 1, pid);
}

void ProcessState::forgetProxy(BpHwBinder* proxy) {
    mProxies.forget(proxy);
}

}  // namespace hardware
}  // namespace android
