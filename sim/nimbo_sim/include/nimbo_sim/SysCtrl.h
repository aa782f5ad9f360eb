#pragma once

#include <android-base/thread_annotations.h>

#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "NimboChannels.h"
#include "nimbo_sim/ChannelPeer.h"
#include "nimbo_sim/Chip.h"
#include "sim_common/ControlResult.h"

namespace nimbo_sim {

// What the next clock replies do instead of confirming the requested mode.
struct ClockFault {
    enum Kind {
        kMissing,  // no reply at all
        kError,    // a reply carrying |value| as its error; the mode does not change
        kMode,     // a reply naming mode |value| instead of the requested one
        kNoMode,   // a reply with error 0 and no mode field
        kGarbage,  // a reply that does not parse
        kLate,     // the switch is made and confirmed |value| ms late; replies behind it wait too
    };
    Kind kind = kMissing;
    int value = 0;
};

// Shared state of the system-control channel (channel 0): injected clock faults and counters.
// Requests are served in order on the connection's thread, so a slow reply (a switch to Standby,
// a late fault) holds back the replies behind it, as on the chip.
class SysCtrl {
  public:
    static constexpr int kSuspendHandler = NimboChannels::SysCtrl::kSuspendHandler;
    static constexpr int kClockHandler = NimboChannels::SysCtrl::kClockHandler;

    explicit SysCtrl(Chip& chip) : mChip(chip), mSuspendRequests(0), mClockRequests(0) {}

    // The next |count| clock requests are answered with |fault|.
    void injectClockFault(ClockFault fault, int count);
    void clearFaults();
    int suspendRequests();
    int clockRequests();

    // A peer for one connection on channel 0.
    std::unique_ptr<ChannelPeer> makePeer();

    // Handles one message; used by the peers.
    void handle(ChannelMessage& message, ChannelLink& link);

    // The "clock-fault ..." control commands, which kControlHelp lists.
    sim_common::ControlResult control(const std::vector<std::string>& words, std::string* reply);
    static const char* const kControlHelp;

  private:
    bool takeFault(ClockFault* fault);

    Chip& mChip;
    std::mutex mLock;
    std::deque<ClockFault> mFaults GUARDED_BY(mLock);
    int mSuspendRequests GUARDED_BY(mLock);
    int mClockRequests GUARDED_BY(mLock);
};

}  // namespace nimbo_sim
