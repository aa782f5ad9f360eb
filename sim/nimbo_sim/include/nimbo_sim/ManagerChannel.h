#pragma once

#include <android-base/thread_annotations.h>

#include <chrono>
#include <condition_variable>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "NimboChannels.h"
#include "nimbo_sim/ChannelPeer.h"
#include "nimbo_sim/ChipFileStore.h"
#include "nimbo_sim/ManagerFaults.h"
#include "nimbo_sim/NewestLink.h"
#include "nimbo_sim/ServiceRunner.h"
#include "sim_common/ControlResult.h"

namespace nimbo_sim {

// The manager channel (channel 6), shared by every connection on it: it takes the phone's
// requests to the chip's service runner and file store, answers them as the fault table says,
// echoes heartbeats, and sends the answers and unprompted messages to the phone.
//
// Requests for services are handled |statusDelay| after they arrive (at once, on the
// connection's thread, for a delay of 0); what a request does is decided when it is handled.
// Replies and unprompted messages go to the channel connection open at that moment, or nowhere
// when none is: a suspended chip keeps its services but cannot talk. Powering the chip off ends
// every service, empties the file store and drops the requests not yet handled. File requests are
// answered at once.
//
// Lock order: mLock, then the service runner's (its power cycle is read under mLock, so that no
// work is kept for a cycle that is over). The fault table's and the file store's locks are never
// held with another.
class ManagerChannel {
  public:
    static constexpr int kChannelId = NimboChannels::Manager::kChannel;
    static constexpr int kStartHandler = NimboChannels::Manager::kStartServiceHandler;
    static constexpr int kStopHandler = NimboChannels::Manager::kStopServiceHandler;
    static constexpr int kStatusHandler = NimboChannels::Manager::kStatusHandler;
    static constexpr int kHeartbeatHandler = NimboChannels::Manager::kHeartbeatHandler;
    static constexpr int kPushFileHandler = NimboChannels::Manager::kPushFileHandler;
    static constexpr int kDeleteFileHandler = NimboChannels::Manager::kDeleteFileHandler;

    // |services|, |files| and |faults| outlive the channel.
    ManagerChannel(ServiceRunner& services, ChipFileStore& files, ManagerFaults& faults);
    ~ManagerChannel();

    void setStatusDelay(std::chrono::milliseconds delay);
    std::chrono::milliseconds statusDelay();

    // A running |service| exits on its own now: a STOPPED status with |exitCode| is sent
    // unprompted. 0, -ESRCH when it does not run, or the sending error (the service has ended
    // all the same).
    int exitService(int service, int exitCode);
    // Sends a status message unprompted. |service| and |error| are written as they stand, also
    // outside their enumerations; the status field is written when |error| is 0, the exit code
    // with STOPPED. 0 or a negative errno (-ENOTCONN: no channel open).
    int sendStatus(int service, int error, int status, int exitCode = 0);
    // Sends a status message that does not parse. 0 or a negative errno.
    int sendUnparsableStatus();

    int heartbeats();
    int badRequests();     // requests that did not parse or came under an unknown handler
    int pendingActions();  // requests and exits waiting for their time
    // The channel's lines of the status text: the delay, counters, running services and faults.
    std::string describeStatus();

    // The control commands of services and files, which kControlHelp lists (ManagerControl.cpp).
    sim_common::ControlResult control(const std::vector<std::string>& words, std::string* reply);
    static const char* const kControlHelp;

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
    // Work done later; it is given the power cycle it was scheduled in and does nothing when
    // the chip has been powered off since.
    using Action = std::function<void(uint64_t cycle)>;
    struct Pending {
        uint64_t cycle = 0;
        Action action;
    };

    // Runs |action| after |delay| on the timer thread, or at once for no delay.
    void schedule(std::chrono::milliseconds delay, Action action);
    void timerLoop();
    void handleStart(int service, uint64_t cycle);
    void handleStop(int service, uint64_t cycle);
    // Ends run |run| of |service| with a STOPPED status. 0, -ESRCH when that run is over, or the
    // sending error.
    int exitNow(int service, uint64_t run, int exitCode, uint64_t cycle);
    // Answers a push or delete request under the same handler id: parses it, applies a pending
    // file fault, or runs |act| on the chip's files, which gives the response's error.
    template <typename Request, typename Response, typename Act>
    void answerFileRequest(int handlerId, ChannelMessage& message, ChannelLink& link, Act act);
    void handlePushFile(ChannelMessage& message, ChannelLink& link);
    void handleDeleteFile(ChannelMessage& message, ChannelLink& link);
    void countBadRequest();
    // Sends on the open connection, if any. 0 or a negative errno.
    int sendToPhone(int handlerId, const std::string& payload);
    sim_common::ControlResult serviceControl(const std::vector<std::string>& words,
                                             std::string* reply);
    sim_common::ControlResult fileControl(const std::vector<std::string>& words,
                                          std::string* reply);

    ServiceRunner& mServices;
    ChipFileStore& mFiles;
    ManagerFaults& mFaults;

    std::mutex mLock;
    std::condition_variable mTimerWake;
    std::chrono::milliseconds mStatusDelay GUARDED_BY(mLock);
    int mHeartbeats GUARDED_BY(mLock);
    int mBadRequests GUARDED_BY(mLock);
    std::multimap<Clock::time_point, Pending> mPending GUARDED_BY(mLock);
    std::thread mTimer GUARDED_BY(mLock);
    bool mStopping GUARDED_BY(mLock);

    NewestLink mLink;
};

}  // namespace nimbo_sim
