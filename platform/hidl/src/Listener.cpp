#define LOG_TAG "hwbinder"

#include "Listener.h"

#include <android-base/logging.h>
#include <errno.h>
#include <string.h>
#include <sys/eventfd.h>
#include <sys/resource.h>
#include <sys/socket.h>

namespace android {
namespace hardware {

void Listener::start(int fd) {
    mFd = fd;
    rlimit limit{};
    if (getrlimit(RLIMIT_NOFILE, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY) {
        mBudget.setLimits(IncomingBudget::limitsFor(limit.rlim_cur));
    }
    mSpareFd.reset(eventfd(0, EFD_CLOEXEC));
}

bool Listener::admit(pid_t peer) {
    const IncomingBudget::Admission admission = mBudget.admitConnection(peer);
    if (admission == IncomingBudget::Admission::kAdmitted) return true;
    const RepeatedFailureLog::Verdict verdict = mRefusedConnections.count();
    if (verdict.logInFull && admission == IncomingBudget::Admission::kProcessFull) {
        LOG(WARNING) << "refusing further connections from pid " << peer << ": it holds "
                     << mBudget.limits().connectionsPerProcess << " already";
    } else if (verdict.logInFull) {
        LOG(WARNING) << "refusing a connection from pid " << peer << ": peers hold "
                     << mBudget.limits().descriptors
                     << " descriptors already, all this process gives them";
    }
    if (verdict.summarized > 0) {
        LOG(WARNING) << "connections refused: " << verdict.summarized << " more in the last "
                     << verdict.seconds << " s";
    }
    return false;
}

void Listener::reportOverBudget(pid_t peer, const char* why) {
    const RepeatedFailureLog::Verdict verdict = mOverBudget.count();
    if (verdict.logInFull) {
        const IncomingBudget::Limits& limits = mBudget.limits();
        LOG(WARNING) << "dropping a connection from pid " << peer
                     << ": of the descriptors and bytes of messages not yet served, " << why
                     << " (a process " << limits.fdsPerProcess << " and " << limits.bytesPerProcess
                     << ", all " << limits.fds << " and " << limits.bytes << ")";
    }
    if (verdict.summarized > 0) {
        LOG(WARNING) << "connections over the budget for messages not yet served: "
                     << verdict.summarized << " more dropped in the last " << verdict.seconds
                     << " s";
    }
}

bool Listener::shedWaitingConnection() {
    const int error = errno;
    if (mSpareFd < 0) mSpareFd.reset(eventfd(0, EFD_CLOEXEC));
    if (mSpareFd < 0) return false;
    mSpareFd.reset();
    android::base::unique_fd waiting(accept4(mFd, nullptr, nullptr, SOCK_CLOEXEC));
    const bool shed = waiting >= 0;
    waiting.reset();  // the peer sees its connection end, as for a refusal
    mSpareFd.reset(eventfd(0, EFD_CLOEXEC));
    if (!shed) return false;
    const RepeatedFailureLog::Verdict verdict = mShedConnections.count();
    if (verdict.logInFull) {
        LOG(ERROR) << "closing a connection as it is accepted: " << strerror(error);
    }
    if (verdict.summarized > 0) {
        LOG(ERROR) << "connections closed for want of descriptors: " << verdict.summarized
                   << " more in the last " << verdict.seconds << " s";
    }
    return true;
}

void Listener::pause(Clock::time_point now) {
    mPausedUntil = now + kPause;
}

bool Listener::resume(Clock::time_point now) {
    if (now < mPausedUntil) return false;  // paused still, or not paused (max)
    mPausedUntil = Clock::time_point::max();
    return true;
}

}  // namespace hardware
}  // namespace android
