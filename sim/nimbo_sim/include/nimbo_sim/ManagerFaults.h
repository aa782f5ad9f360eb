#pragma once

#include <android-base/thread_annotations.h>

#include <atomic>
#include <chrono>
#include <deque>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string>

namespace nimbo_sim {

// What the next file requests (push or delete) do instead of succeeding.
struct FileFault {
    enum Kind {
        kError,      // the response carries |error| and nothing changes
        kSilent,     // no response, nothing changes
        kStalePath,  // the request is done, but the response names another path
        kLate,       // the request is done, and answered |delay| later
    };
    Kind kind = kError;
    int error = 0;
    std::chrono::milliseconds delay{0};
};

// The faults injected into the manager channel's answers, as a real firmware may show them:
// starts that fail, services that stay silent or exit on their own, file requests answered
// wrongly or late, heartbeats left unanswered. They stay until cleared; the power does not
// touch them.
class ManagerFaults {
  public:
    struct ExitFault {
        int exitCode = 0;
        std::chrono::milliseconds after{0};
    };

    ManagerFaults() = default;
    ManagerFaults(const ManagerFaults&) = delete;
    ManagerFaults& operator=(const ManagerFaults&) = delete;

    // Start requests for |service| are answered with |error| (1-14) instead of STARTED, until
    // cleared with error 0.
    void failStarts(int service, int error);
    // The error starts of |service| are answered with; none while they succeed.
    std::optional<int> startError(int service);
    // Start and stop requests for |service| go unanswered and change nothing.
    void setServiceSilent(int service, bool silent);
    bool serviceSilent(int service);
    // |service| exits on its own with |exitCode|, |after| its next successful start (once).
    void exitAfterStart(int service, int exitCode, std::chrono::milliseconds after);
    // The exit a start of |service| that just succeeded is to be followed by; taken, as it
    // applies once.
    std::optional<ExitFault> takeExitAfterStart(int service);
    // The next |count| file requests are answered with |fault|.
    void injectFileFault(FileFault fault, int count);
    std::optional<FileFault> takeFileFault();
    // Heartbeats go unanswered while silent.
    void setHeartbeatSilent(bool silent) { mHeartbeatSilent = silent; }
    bool heartbeatSilent() const { return mHeartbeatSilent; }
    // Forgets every fault.
    void clear();
    // The faults in force, a "fault: ..." line each, for the status text.
    std::string describe();

  private:
    std::atomic<bool> mHeartbeatSilent{false};
    std::mutex mLock;
    std::map<int, int> mFailingStarts GUARDED_BY(mLock);
    std::set<int> mSilentServices GUARDED_BY(mLock);
    std::map<int, ExitFault> mExitFaults GUARDED_BY(mLock);
    std::deque<FileFault> mFileFaults GUARDED_BY(mLock);
};

}  // namespace nimbo_sim
