// Helpers for the manager's in-process tests: a recording callback and a stand-in for the chip's
// side of the manager channel.
#pragma once

#include <gtest/gtest.h>
#include <testing/WaitFor.h>
#include <vendor/vantor_vellumix/1.0/IManagerService.h>
#include <vendor/vantor_vellumix/1.0/IServiceStatusCallback.h>

#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "nimbo_sim/ChannelPeer.h"
#include "nimbomanager.pb.h"

namespace android {
namespace NimboManager {

using ::vendor::vantor_vellumix::V1_0::IManagerService;
using ::vendor::vantor_vellumix::V1_0::IServiceStatusCallback;
using ::vendor::vantor_vellumix::V1_0::ManagerResult;

// Records every callback as text. It can pretend its process died (calls fail with
// DEAD_OBJECT), and it can hold onServiceError until released, to keep the manager lock busy.
class RecordingCallback : public IServiceStatusCallback {
  public:
    hardware::Return<void> onServiceStarted() override { return record("started"); }
    hardware::Return<void> onServiceStopped(int32_t exitCode) override {
        return record("stopped " + std::to_string(exitCode));
    }
    hardware::Return<void> onServiceError(ManagerResult error) override {
        hardware::Return<void> ret = record("error " + std::to_string(static_cast<int>(error)));
        std::unique_lock<std::mutex> lock(mLock);
        mCond.wait(lock, [&] { return !mHoldErrors; });
        return ret;
    }

    void setDead(bool dead) {
        std::lock_guard<std::mutex> lock(mLock);
        mDead = dead;
    }
    void holdErrors(bool hold) {
        std::lock_guard<std::mutex> lock(mLock);
        mHoldErrors = hold;
        mCond.notify_all();
    }
    std::vector<std::string> events() {
        std::lock_guard<std::mutex> lock(mLock);
        return mEvents;
    }
    bool waitForEvents(size_t n) {
        using namespace std::chrono_literals;
        return testing_support::WaitFor([&] { return events().size() >= n; }, 10s);
    }

  private:
    hardware::Return<void> record(const std::string& event) {
        std::lock_guard<std::mutex> lock(mLock);
        mEvents.push_back(event);
        if (mDead) return hardware::Status::fromStatusT(DEAD_OBJECT);
        return hardware::Void();
    }

    std::mutex mLock;
    std::condition_variable mCond;
    std::vector<std::string> mEvents;
    bool mDead = false;
    bool mHoldErrors = false;
};

// Starts |service| on |manager| with a new recording callback, expecting it to start; the
// callback.
inline sp<RecordingCallback> StartRecordedService(IManagerService& manager, int service) {
    sp<RecordingCallback> callback = new RecordingCallback();
    EXPECT_EQ(manager.startService(service, callback).withDefault(ManagerResult::UNKNOWN_ERROR),
              ManagerResult::OK);
    return callback;
}

// The chip's side of the manager channel: records the start and stop requests it receives and
// echoes heartbeats.
class FakeManagerChannel {
  public:
    struct Request {
        int handlerId;
        int service;
        bool dynamic;
    };

    // The simulator calls the factory for every open it answers (opens it answers late or not at
    // all are the simulator's delayOpens).
    nimbo_sim::ChannelPeerFactory factory() {
        return [this] {
            std::lock_guard<std::mutex> lock(mLock);
            ++mOpens;
            return std::make_unique<Peer>(this);
        };
    }
    // Opens answered.
    int opens() {
        std::lock_guard<std::mutex> lock(mLock);
        return mOpens;
    }
    std::vector<Request> requests() {
        std::lock_guard<std::mutex> lock(mLock);
        return mRequests;
    }
    size_t count(int handlerId) {
        size_t n = 0;
        for (const auto& r : requests()) n += r.handlerId == handlerId;
        return n;
    }
    bool waitForCount(int handlerId, size_t n) {
        using namespace std::chrono_literals;
        return testing_support::WaitFor([&] { return count(handlerId) >= n; }, 10s);
    }
    // While stalled, the chip takes no message off the channel: a chip that hangs.
    void stall(bool stalled) {
        std::lock_guard<std::mutex> lock(mLock);
        mStalled = stalled;
        mStallCond.notify_all();
    }

  private:
    class Peer : public nimbo_sim::ChannelPeer {
      public:
        explicit Peer(FakeManagerChannel* owner) : mOwner(owner) {}
        void onMessage(nimbo_sim::ChannelMessage& message, nimbo_sim::ChannelLink& link) override {
            {
                std::unique_lock<std::mutex> lock(mOwner->mLock);
                mOwner->mStallCond.wait(lock, [&] { return !mOwner->mStalled; });
            }
            if (message.handlerId == 4) {
                link.send(4, nullptr, 0);  // heartbeats are echoed, as by the chip
                return;
            }
            Request request{message.handlerId, 0, false};
            if (message.handlerId == 1) {
                NimboManagerService::StartServiceRequest start;
                start.ParseFromArray(message.payload.data(), message.payload.size());
                request.service = start.service();
                request.dynamic = start.dynamic_service();
            } else if (message.handlerId == 2) {
                NimboManagerService::StopServiceRequest stop;
                stop.ParseFromArray(message.payload.data(), message.payload.size());
                request.service = stop.service();
            }
            std::lock_guard<std::mutex> lock(mOwner->mLock);
            mOwner->mRequests.push_back(request);
        }

      private:
        FakeManagerChannel* const mOwner;
    };

    std::mutex mLock;
    std::vector<Request> mRequests;
    int mOpens = 0;
    bool mStalled = false;
    std::condition_variable mStallCond;
};

}  // namespace NimboManager
}  // namespace android
