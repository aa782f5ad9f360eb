// ProcessState: the process's endpoint and its proxies to other processes. The table of exported
// objects is in ExportedObjects.cpp, the poll loop and the thread pool in PollLoop.cpp.

#define LOG_TAG "hwbinder"

#include "ProcessState.h"

#include <android-base/logging.h>
#include <errno.h>
#include <string.h>
#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <sys/resource.h>

#include "Connection.h"

namespace android {
namespace hardware {

using android::base::unique_fd;

ProcessState* ProcessState::self() {
    static ProcessState* instance = new ProcessState();
    return instance;
}

ProcessState::ProcessState()
    : mWakeFd(eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)), mEpollFd(epoll_create1(EPOLL_CLOEXEC)) {
    CHECK(mWakeFd >= 0) << "eventfd: " << strerror(errno);
    CHECK(mEpollFd >= 0) << "epoll_create1: " << strerror(errno);
    epoll_event wake{};
    wake.events = EPOLLIN;
    wake.data.u64 = kWakeKey;
    CHECK(epoll_ctl(mEpollFd, EPOLL_CTL_ADD, mWakeFd, &wake) == 0)
            << "epoll_ctl: " << strerror(errno);
}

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
    addSourceLocked(fd, Source{SourceType::kListen, std::move(listener), nullptr, nullptr, false});
    mListenFd = fd;
    // Peers get their share of the descriptor limit as it is when the process starts serving.
    rlimit limit{};
    if (getrlimit(RLIMIT_NOFILE, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY) {
        mBudget.setLimits(IncomingBudget::limitsFor(limit.rlim_cur));
    }
    mSpareFd.reset(eventfd(0, EFD_CLOEXEC));
    return OK;
}

status_t ProcessState::unflattenBinder(const std::string& endpoint, uint64_t id, bool counted,
                                       sp<IBinder>* binder, pid_t sender) {
    if (!isValidEndpoint(endpoint)) return BAD_VALUE;
    sp<BpHwBinder> proxy;
    {
        std::lock_guard<std::mutex> lock(mLock);
        if (sender != 0 && endpointPid(endpoint) != sender && (counted || endpoint != mEndpoint)) {
            return PERMISSION_DENIED;
        }
        if (endpoint == mEndpoint) {
            // One of ours came back: it is called in-process.
            auto it = mLocals.find(id);
            if (it == mLocals.end()) return BAD_VALUE;
            *binder = it->second.binder;
            return OK;
        }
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
    }
    if (counted) proxy->addReceivedReference();
    *binder = proxy;
    return OK;
}

void ProcessState::forgetProxy(BpHwBinder* proxy) {
    std::lock_guard<std::mutex> lock(mLock);
    auto it = mProxies.find(std::make_pair(proxy->endpoint(), proxy->objectId()));
    if (it != mProxies.end() && it->second.unsafe_get() == proxy) mProxies.erase(it);
    for (auto rit = mRemotes.begin(); rit != mRemotes.end();) {
        rit = rit->second.promote() == nullptr ? mRemotes.erase(rit) : std::next(rit);
    }
}

}  // namespace hardware
}  // namespace android
