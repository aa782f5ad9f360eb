/*
 * The power controller of the image coprocessor: powers it on and off, suspends and resumes it,
 * sets its clock mode, reads its firmware version and forwards the driver's error events.
 *
 * Results are 0 or a negative errno. Every operation except the constructor, open(),
 * getClockMode() and the handler registration needs a successful open() first; before it (or
 * after close()) they fail with an error. The owner calls close() before destroying the object.
 *
 * Locks: mLock serialises the power operations; mClockLock guards the confirmed clock mode. Order:
 * mLock before mClockLock. Clock replies arrive on the channel's receiving thread and take only
 * mClockLock.
 */
#pragma once

#include <android-base/thread_annotations.h>

#include <atomic>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

#include "NimboKernelEvent.h"
#include "NimboStateManager.h"
#include "nimbo/Comm.h"

namespace android {
namespace NimboPowerKite {

namespace NimboClockControl {
// The coprocessor's clock mode. Only Standby to Functional can be requested.
enum ClockMode : int {
    Standby = 0,
    Lower = 1,
    MediumLow = 2,
    MediumHigh = 3,
    Functional = 4,
    Unknown = 5,
};
}  // namespace NimboClockControl

class NimboPowerKite {
  public:
    NimboPowerKite();
    ~NimboPowerKite();

    // Opens the state device, starts the error-event listener and creates the channel object.
    int open();
    // Closes the channel and the state device and stops the listener.
    void close();

    // Whether the state device reads OFF (false when it cannot be read).
    bool isOff();
    int powerOn();
    int resume();
    int powerOff();
    int suspend();
    // Switches to the Standby clock mode.
    int standby();
    // Switches to |mode| (0 to 4) while the chip is active; -22 otherwise.
    int setClockMode(int mode);
    // The last clock mode the coprocessor confirmed; Unknown (5) after power-off or suspend, once
    // the chip is seen anywhere but active or reports an error event, and after a reply that
    // names no valid mode.
    int getClockMode();
    // The firmware version: exactly 24 characters, or "N/A" when it cannot be read.
    std::string getFwVersion();

    // The handler is called on an error event's own thread.
    void registerErrorEventHandler(std::function<void()> handler);
    void deregisterErrorEventHandler();

    // Called by the channel for each clock reply.
    void clockResponseHandler(const nimbo::Message& message);
    // Called by the listener for each error event.
    void kernelEventHandler(int errorCode);
    // The code of the last error event (the attribute's byte), or -1 before the first.
    int lastErrorEvent() const { return mLastErrorEvent.load(); }

    NimboPowerKite(const NimboPowerKite&) = delete;
    NimboPowerKite& operator=(const NimboPowerKite&) = delete;

  private:
    bool isSameState(NimboStateManager::State want) REQUIRES(mLock);
    int openCommAndReceiveLocked() REQUIRES(mLock);
    int setClockModeLocked(int mode) REQUIRES(mLock);
    int activateLocked(const char* failure) REQUIRES(mLock);
    // The chip was seen to leave the active state or to fail: its clock mode is unknown.
    void forgetClockMode() EXCLUDES(mClockLock);

    std::mutex mLock;
    std::unique_ptr<NimboStateManager> mStateManager PT_GUARDED_BY(mLock);
    std::unique_ptr<NimboKernelEvent> mKernelEvent;
    std::function<void()> mErrorEventHandler GUARDED_BY(mErrorEventLock);
    std::unique_ptr<nimbo::Comm> mComm GUARDED_BY(mLock);
    std::mutex mClockLock;
    std::unique_ptr<nimbo::FunctionHandler> mClockHandler GUARDED_BY(mLock);
    std::condition_variable mClockCond;
    int mClockMode GUARDED_BY(mClockLock);
    // The mode a clock switch is waiting for (-1: none), and whether its reply came.
    int mAwaitedMode GUARDED_BY(mClockLock);
    bool mReplyArrived GUARDED_BY(mClockLock);
    // The mode of a switch that timed out on the current connection (-1: none). The chip answers
    // in order, so its reply, when it comes late, arrives before the next switch's reply and must
    // not be taken for it.
    int mLateReplyMode GUARDED_BY(mClockLock);

    // Makes handler registration safe against an error event arriving at the same time.
    std::mutex mErrorEventLock;
    std::atomic<int> mLastErrorEvent{-1};
};

}  // namespace NimboPowerKite
}  // namespace android
