// Helpers for the file and firmware tests: shared-memory buffers as clients pass them, and the
// manager against the simulator's own chip side of the manager channel.
#pragma once

#include <android-base/unique_fd.h>
#include <cutils/native_handle.h>
#include <gtest/gtest.h>
#include <sys/mman.h>
#include <testing/LogCapture.h>
#include <testing/TempDeviceRoot.h>
#include <unistd.h>
#include <vendor/vantor_vellumix/1.0/types.h>

#include <functional>
#include <memory>
#include <mutex>
#include <string>

#include "ManagerServer.h"
#include "nimbo_sim/Simulator.h"

namespace android {
namespace NimboManager {

using ::vendor::vantor_vellumix::V1_0::FileTransferRequest;
using ::vendor::vantor_vellumix::V1_0::FirmwareUpdateRequest;

// A shared-memory buffer of |size| bytes (at least the content) holding |content|.
inline base::unique_fd NewBuffer(const std::string& content, size_t size = 0) {
    base::unique_fd fd(memfd_create("test-buffer", MFD_CLOEXEC | MFD_ALLOW_SEALING));
    EXPECT_GE(fd.get(), 0);
    EXPECT_EQ(ftruncate(fd.get(), std::max(size, content.size())), 0);
    EXPECT_EQ(pwrite(fd.get(), content.data(), content.size(), 0), ssize_t(content.size()));
    return fd;
}

// A handle carrying a copy of |fd| (none when |fd| is negative), owned by the handle.
inline hardware::hidl_handle HandleOf(int fd) {
    native_handle_t* h = native_handle_create(fd >= 0 ? 1 : 0, 0);
    if (fd >= 0) h->data[0] = dup(fd);
    hardware::hidl_handle handle;
    handle.setTo(h, true);
    return handle;
}

inline FileTransferRequest FileRequest(const std::string& path, int fd, uint64_t size,
                                       int32_t param = 0) {
    FileTransferRequest request;
    request.handle = HandleOf(fd);
    request.size = size;
    request.param = param;
    request.path = path;
    return request;
}

// The simulator's chip side of the manager channel, with a hook run before each message.
class HookedPeer : public nimbo_sim::ChannelPeer {
  public:
    using Hook = std::function<void(nimbo_sim::ChannelMessage&)>;
    HookedPeer(std::unique_ptr<nimbo_sim::ChannelPeer> inner, std::mutex* lock, Hook* hook)
        : mInner(std::move(inner)), mLock(lock), mHook(hook) {}
    void onOpen(nimbo_sim::ChannelLink& link) override { mInner->onOpen(link); }
    void onMessage(nimbo_sim::ChannelMessage& message, nimbo_sim::ChannelLink& link) override {
        Hook hook;
        {
            std::lock_guard<std::mutex> guard(*mLock);
            hook = *mHook;
        }
        if (hook) hook(message);
        mInner->onMessage(message, link);
    }
    void onClose(nimbo_sim::ChannelLink& link) override { mInner->onClose(link); }

  private:
    std::unique_ptr<nimbo_sim::ChannelPeer> mInner;
    std::mutex* const mLock;
    Hook* const mHook;
};

class ManagerWithChipTest : public ::testing::Test {
  protected:
    void startUp() {
        using namespace std::chrono_literals;
        sim.chip().setTransitionTime(0ms);
        sim.registerChannel(nimbo_sim::ManagerChannel::kChannelId, [this] {
            return std::make_unique<HookedPeer>(sim.manager().makePeer(), &hookLock, &hook);
        });
        ASSERT_EQ(sim.start(), 0);
        manager = new ManagerServer();
        ASSERT_EQ(manager->initialize(), 0);
    }
    void TearDown() override { manager.clear(); }
    // Runs |h| on the chip's side before it handles each later message.
    void setHook(HookedPeer::Hook h) {
        std::lock_guard<std::mutex> guard(hookLock);
        hook = std::move(h);
    }
    static ManagerResult call(hardware::Return<ManagerResult> r) {
        return r.withDefault(ManagerResult::UNKNOWN_ERROR);
    }
    bool logged(int priority, const std::string& message, const char* tag = "NimboManagerServer") {
        return logs.contains(priority, tag, message);
    }

    testing_support::ScopedLogCapture logs;
    testing_support::TempDeviceRoot root;
    std::mutex hookLock;
    HookedPeer::Hook hook;
    nimbo_sim::Simulator sim;  // after the hook: its peers use it until the simulator stops
    sp<ManagerServer> manager;
};

}  // namespace NimboManager
}  // namespace android
