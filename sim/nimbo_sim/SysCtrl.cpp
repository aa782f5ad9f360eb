#define LOG_TAG "nimbo_sim"

#include "nimbo_sim/SysCtrl.h"

#include <android-base/logging.h>
#include <android-base/parseint.h>

#include "ControlParsing.h"
#include "nimbomanager.pb.h"

namespace nimbo_sim {

namespace {

class SysCtrlPeer : public ChannelPeer {
  public:
    explicit SysCtrlPeer(SysCtrl& sysCtrl) : mSysCtrl(sysCtrl) {}
    void onMessage(ChannelMessage& message, ChannelLink& link) override {
        mSysCtrl.handle(message, link);
    }

  private:
    SysCtrl& mSysCtrl;
};

}  // namespace

const char* const SysCtrl::kControlHelp =
        "clock-fault missing|nomode|garbage [COUNT]  the next clock replies are missing, have\n"
        "                                         no mode field, or do not parse\n"
        "clock-fault error N [COUNT]              the next clock replies carry error N (1-14)\n"
        "clock-fault mode M [COUNT]               the next clock replies name mode M (0-127)\n"
        "clock-fault late MS [COUNT]              the next clock switches are made and answered\n"
        "                                         MS late (replies behind them wait too)\n";

ControlResult SysCtrl::control(const std::vector<std::string>& words, std::string* reply) {
    using android::base::ParseInt;
    const size_t argc = words.size();
    if (argc < 2 || words[0] != "clock-fault") return ControlResult::kNotMine;
    ClockFault fault;
    size_t countIndex = 2;
    if (words[1] == "missing") {
        fault.kind = ClockFault::kMissing;
    } else if (words[1] == "nomode") {
        fault.kind = ClockFault::kNoMode;
    } else if (words[1] == "garbage") {
        fault.kind = ClockFault::kGarbage;
    } else if ((words[1] == "error" || words[1] == "mode") && argc >= 3) {
        bool isError = words[1] == "error";
        fault.kind = isError ? ClockFault::kError : ClockFault::kMode;
        if (!ParseInt(words[2], &fault.value, isError ? 1 : 0, isError ? 14 : 127)) {
            return RefuseCommand(reply, "clock-fault: bad value " + words[2]);
        }
        countIndex = 3;
    } else if (words[1] == "late" && argc >= 3) {
        fault.kind = ClockFault::kLate;
        if (!ParseInt(words[2], &fault.value, 1, 600000)) {
            return RefuseCommand(reply, "clock-fault: bad milliseconds " + words[2]);
        }
        countIndex = 3;
    } else {
        return RefuseCommand(
                reply,
                "clock-fault: expected missing, nomode, garbage, error N, mode M or late MS");
    }
    int count;
    if (!ParseCount(words, countIndex, &count))
        return RefuseCommand(reply, "clock-fault: bad count");
    injectClockFault(fault, count);
    return CommandDone(reply, "clock-fault " + words[1]);
}

void SysCtrl::injectClockFault(ClockFault fault, int count) {
    std::lock_guard<std::mutex> guard(mLock);
    for (int i = 0; i < count; ++i) mFaults.push_back(fault);
}

void SysCtrl::clearFaults() {
    std::lock_guard<std::mutex> guard(mLock);
    mFaults.clear();
}

int SysCtrl::suspendRequests() {
    std::lock_guard<std::mutex> guard(mLock);
    return mSuspendRequests;
}

int SysCtrl::clockRequests() {
    std::lock_guard<std::mutex> guard(mLock);
    return mClockRequests;
}

bool SysCtrl::takeFault(ClockFault* fault) {
    std::lock_guard<std::mutex> guard(mLock);
    if (mFaults.empty()) return false;
    *fault = mFaults.front();
    mFaults.pop_front();
    return true;
}

std::unique_ptr<ChannelPeer> SysCtrl::makePeer() {
    return std::make_unique<SysCtrlPeer>(*this);
}

void SysCtrl::handle(ChannelMessage& message, ChannelLink& link) {
    if (message.handlerId == kSuspendHandler) {
        {
            std::lock_guard<std::mutex> guard(mLock);
            ++mSuspendRequests;
        }
        mChip.noteSuspendRequest();
        return;
    }
    if (message.handlerId != kClockHandler) {
        LOG(WARNING) << "system control: no handler " << message.handlerId;
        return;
    }
    {
        std::lock_guard<std::mutex> guard(mLock);
        ++mClockRequests;
    }
    using NimboManagerService::ClockMode;
    auto currentMode = [this] { return static_cast<ClockMode>(mChip.clockMode()); };
    NimboManagerService::ClockResponse response;
    ClockFault fault;
    bool faulty = takeFault(&fault);
    if (faulty && fault.kind == ClockFault::kLate) {
        // The switch itself takes long: made and confirmed after the delay, if still connected.
        if (!link.waitWhileOpen(std::chrono::milliseconds(fault.value))) return;
        faulty = false;
    }
    if (faulty) {
        switch (fault.kind) {
            case ClockFault::kLate:
                break;
            case ClockFault::kMissing:
                return;
            case ClockFault::kError:
                response.set_error(static_cast<NimboManagerService::Error>(fault.value));
                response.set_mode(currentMode());
                break;
            case ClockFault::kMode:
                if (!NimboManagerService::ClockMode_IsValid(fault.value)) {
                    // Outside the enumeration: written by hand (error 0, then the mode).
                    const uint8_t bytes[] = {0x08, 0x00, 0x10,
                                             static_cast<uint8_t>(fault.value & 0x7f)};
                    link.send(kClockHandler, bytes, sizeof(bytes));
                    return;
                }
                response.set_error(NimboManagerService::NO_ERROR);
                response.set_mode(static_cast<ClockMode>(fault.value));
                break;
            case ClockFault::kNoMode:
                response.set_error(NimboManagerService::NO_ERROR);
                break;
            case ClockFault::kGarbage: {
                const uint8_t garbage[] = {0x08};  // a varint cut short
                link.send(kClockHandler, garbage, sizeof(garbage));
                return;
            }
        }
    } else {
        NimboManagerService::ClockRequest request;
        bool parsed = request.ParseFromArray(message.payload.data(), message.payload.size());
        // Parking the clocks in Standby takes the chip a while.
        if (parsed && request.has_mode() && request.mode() == NimboManagerService::Standby &&
            !link.waitWhileOpen(mChip.timings().standby)) {
            return;
        }
        if (!parsed || !request.has_mode() || request.mode() == NimboManagerService::Unknown ||
            mChip.setClockMode(request.mode()) != 0) {
            // Not a mode that can be set, or the chip is not active.
            response.set_error(NimboManagerService::STANDBY_FAILED);
            response.set_mode(currentMode());
        } else {
            response.set_error(NimboManagerService::NO_ERROR);
            response.set_mode(request.mode());
        }
    }
    std::string bytes = response.SerializeAsString();
    link.send(kClockHandler, bytes.data(), bytes.size());
}

}  // namespace nimbo_sim
