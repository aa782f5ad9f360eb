#pragma once

#include <android-base/thread_annotations.h>
#include <android-base/unique_fd.h>

#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "NimboChannels.h"
#include "nimbo_sim/ChannelPeer.h"
#include "nimbo_sim/NewestLink.h"

namespace nimbo_sim {

// What the simulator knows of one service id: whether it runs, and the requests seen for it.
struct ServiceRecord {
    bool running = false;
    bool lastDynamic = false;  // dynamic_service of the last start request
    int startRequests = 0;
    int stopRequests = 0;
};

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

// The coprocessor-side service manager behind the manager channel (channel 6), shared by every
// connection on it: runs services on start and stop requests and answers each with a status
// message, echoes heartbeats, and injects the faults a real firmware may show.
//
// Requests are handled |statusDelay| after they arrive (at once, on the connection's thread, for
// a delay of 0); what a request does is decided when it is handled. Replies and unprompted
// messages go to the channel connection open at that moment, or nowhere when none is: a
// suspended chip keeps its services but cannot talk. Powering the chip off ends every service
// and drops the requests not yet handled.
//
// Pushed files land in the chip's file system, kept in memory (never on the host's disk) and
// lost with the power like the services; file requests are answered at once.
class ManagerChannel {
  public:
    static constexpr int kChannelId = NimboChannels::Manager::kChannel;
    static constexpr int kStartHandler = NimboChannels::Manager::kStartServiceHandler;
    static constexpr int kStopHandler = NimboChannels::Manager::kStopServiceHandler;
    static constexpr int kStatusHandler = NimboChannels::Manager::kStatusHandler;
    static constexpr int kHeartbeatHandler = NimboChannels::Manager::kHeartbeatHandler;
    static constexpr int kPushFileHandler = NimboChannels::Manager::kPushFileHandler;
    static constexpr int kDeleteFileHandler = NimboChannels::Manager::kDeleteFileHandler;

    ManagerChannel();
    ~ManagerChannel();

    void setStatusDelay(std::chrono::milliseconds delay);
    std::chrono::milliseconds statusDelay();

    // Faults. Start requests for |service| are answered with |error| (1-14) instead of STARTED,
    // until cleared with error 0.
    void failStarts(int service, int error);
    // Start and stop requests for |service| go unanswered and change nothing.
    void setServiceSilent(int service, bool silent);
    // A running |service| exits on its own now: a STOPPED status with |exitCode| is sent
    // unprompted. 0, -ESRCH when it does not run, or the sending error (the service has ended
    // all the same).
    int exitService(int service, int exitCode);
    // |service| exits on its own with |exitCode|, |after| its next successful start (once).
    void exitAfterStart(int service, int exitCode, std::chrono::milliseconds after);
    // Sends a status message unprompted. |service| and |error| are written as they stand, also
    // outside their enumerations; the status field is written when |error| is 0, the exit code
    // with STOPPED. 0 or a negative errno (-ENOTCONN: no channel open).
    int sendStatus(int service, int error, int status, int exitCode = 0);
    // Sends a status message that does not parse. 0 or a negative errno.
    int sendUnparsableStatus();
    // The next |count| file requests are answered with |fault|.
    void injectFileFault(FileFault fault, int count);
    // Heartbeats go unanswered while silent.
    void setHeartbeatSilent(bool silent);
    // Forgets every injected fault (not the delay).
    void clearFaults();

    // Queries: every service seen or running, keyed by id; the running ones; counters.
    std::map<int, ServiceRecord> services();
    std::vector<int> runningServices();
    // dynamic_service of the last start request for |service|; none before the first one.
    std::optional<bool> lastDynamicService(int service);
    int heartbeats();
    int badRequests();     // requests that did not parse or came under an unknown handler
    int pendingActions();  // requests and exits waiting for their time
    // The chip's file system: path to content.
    std::map<std::string, std::string> files();
    // The content of one file; false when there is none at |path|.
    bool fileContent(const std::string& path, std::string* content);
    // Text for the control commands.
    std::string describeServices();
    std::string describeFaults();
    std::string describeFiles();

    // Largest file a push may carry.
    static constexpr uint64_t kMaxFileSize = 64 << 20;

    // A peer for one connection on the channel.
    std::unique_ptr<ChannelPeer> makePeer();
    // Used by the peers and the chip.
    void attach(ChannelLink* link);
    void detach(ChannelLink* link);
    void handle(ChannelMessage& message, ChannelLink& link);
    void onPowerOff();

    ManagerChannel(const ManagerChannel&) = delete;
    ManagerChannel& operator=(const ManagerChannel&) = delete;

  private:
    using Clock = std::chrono::steady_clock;
    struct ExitFault {
        int exitCode = 0;
        std::chrono::milliseconds after{0};
    };
    // Work done later; it is given the power epoch it was scheduled in and does nothing when
    // the chip has been powered off since.
    using Action = std::function<void(uint64_t epoch)>;
    struct Pending {
        uint64_t epoch = 0;
        Action action;
    };

    // Runs |action| after |delay| on the timer thread, or at once for no delay.
    void schedule(std::chrono::milliseconds delay, Action action);
    void timerLoop();
    void handleStart(int service, uint64_t epoch);
    void handleStop(int service, uint64_t epoch);
    // Ends run |run| of |service| with a STOPPED status. 0, -ESRCH when that run is over, or the
    // sending error.
    int exitNow(int service, uint64_t run, int exitCode, uint64_t epoch);
    // Answers a push or delete request under the same handler id: parses it, applies a pending
    // file fault, or runs |act| on the chip's files, which gives the response's error.
    template <typename Request, typename Response, typename Act>
    void answerFileRequest(int handlerId, ChannelMessage& message, ChannelLink& link, Act act);
    void handlePushFile(ChannelMessage& message, ChannelLink& link);
    void handleDeleteFile(ChannelMessage& message, ChannelLink& link);
    bool takeFileFault(FileFault* fault);
    // Sends on the open connection, if any. 0 or a negative errno.
    int sendToPhone(int handlerId, const std::string& payload);

    std::mutex mLock;
    std::condition_variable mTimerWake;
    std::chrono::milliseconds mStatusDelay GUARDED_BY(mLock);
    std::map<int, ServiceRecord> mServices GUARDED_BY(mLock);
    std::map<int, uint64_t> mRunIds GUARDED_BY(mLock);  // which start a running service is in
    uint64_t mNextRunId GUARDED_BY(mLock);
    std::map<int, int> mFailingStarts GUARDED_BY(mLock);
    std::set<int> mSilentServices GUARDED_BY(mLock);
    std::map<int, ExitFault> mExitFaults GUARDED_BY(mLock);
    std::deque<FileFault> mFileFaults GUARDED_BY(mLock);
    // A file's content lives in a memfd of its own, copied in by the kernel from the pushed
    // buffer: no page of it is touched in this process, which keeps large pushes quick.
    struct ChipFile {
        android::base::unique_fd content;
        uint64_t size = 0;
    };
    std::map<std::string, ChipFile> mFiles GUARDED_BY(mLock);
    bool mHeartbeatSilent GUARDED_BY(mLock);
    int mHeartbeats GUARDED_BY(mLock);
    int mBadRequests GUARDED_BY(mLock);
    uint64_t mEpoch GUARDED_BY(mLock);  // moves on with every power-off
    std::multimap<Clock::time_point, Pending> mPending GUARDED_BY(mLock);
    std::thread mTimer GUARDED_BY(mLock);
    bool mStopping GUARDED_BY(mLock);

    NewestLink mLink;
};

}  // namespace nimbo_sim
