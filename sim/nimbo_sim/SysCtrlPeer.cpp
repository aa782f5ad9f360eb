#define LOG_TAG "nimbo_sim"

#include "nimbo_sim/SysCtrlPeer.h"

#include <android-base/logging.h>
#include <errno.h>
#include <poll.h>

#include "nimbo/HostWire.h"
#include "nimbomanager.pb.h"

namespace nimbo_sim {

int ChannelLink::send(int handlerId, const void* payload, size_t size) {
    nimbo::wire::Header header{};
    header.kind = nimbo::wire::kKindMessage;
    header.handlerId = handlerId;
    std::lock_guard<std::mutex> guard(mSendLock);
    return nimbo::wire::SendPacket(mFd, header, payload, size, -1, 0);
}

int ChannelLink::sendOpenReply(const std::function<void()>& opened) {
    nimbo::wire::Header reply{};
    reply.kind = nimbo::wire::kKindOpenReply;
    reply.value = 0;
    std::lock_guard<std::mutex> guard(mSendLock);
    opened();
    return nimbo::wire::SendPacket(mFd, reply, nullptr, 0, -1, 0);
}

bool ChannelLink::waitWhileOpen(std::chrono::milliseconds time) {
    const auto deadline = std::chrono::steady_clock::now() + time;
    for (;;) {
        // Rounded up: a poll of the truncated rest would end the wait early.
        auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline -
                                                                 std::chrono::steady_clock::now());
        if (left.count() <= 0) return true;
        // No events asked for: only a hang-up or an error wakes the poll early.
        pollfd entry{mFd, 0, 0};
        int n = poll(&entry, 1, static_cast<int>(left.count()));
        if (n < 0 && errno != EINTR) return false;
        if (n > 0 && (entry.revents & (POLLHUP | POLLERR | POLLNVAL)) != 0) return false;
    }
}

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
