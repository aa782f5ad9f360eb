/*
 * The coprocessor simulator: the chip's driver (state device and error-event attribute) and the
 * firmware's side of the coprocessor channels, served under the device root:
 *
 *   /dev/kpx_sm                                   state device (kdev protocol)
 *   /sys/devices/virtual/misc/kpx_sm/error_event  error-event attribute (kdev protocol)
 *   /dev/nimbocomm                                coprocessor channels (nimbocomm transport)
 *   /dev/nimbo_sim/control                        control commands (see control())
 *   /dev/ion                                      the host's ION device (IonDevice)
 *   /sys/class/thermal/...                        thermal zones and cooling devices (ThermalModel)
 *
 * It runs in-process for tests (start() in a test's device root) and as the program nimbo_sim.
 * Channels can be opened only while the chip is active; leaving the active state drops them.
 * Channels 0 (system control), 6 (manager) and 8 (log) are built in; further channels are added
 * with registerChannel().
 */
#pragma once

#include <android-base/thread_annotations.h>
#include <android-base/unique_fd.h>

#include <atomic>
#include <chrono>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "kdev/HostWire.h"
#include "nimbo_sim/ChannelPeer.h"
#include "nimbo_sim/Chip.h"
#include "nimbo_sim/ChipFileStore.h"
#include "nimbo_sim/IonDevice.h"
#include "nimbo_sim/LogServer.h"
#include "nimbo_sim/ManagerChannel.h"
#include "nimbo_sim/ManagerFaults.h"
#include "nimbo_sim/ServiceRunner.h"
#include "nimbo_sim/SocketServer.h"
#include "nimbo_sim/SysCtrl.h"
#include "nimbo_sim/ThermalModel.h"
#include "nimbo_sim/UpdateBuffer.h"
#include "sim_common/ControlResult.h"

namespace nimbo_sim {

inline constexpr const char* kStateDevicePath = "/dev/kpx_sm";
inline constexpr const char* kErrorEventPath = "/sys/devices/virtual/misc/kpx_sm/error_event";
inline constexpr const char* kControlPath = "/dev/nimbo_sim/control";

class Simulator {
  public:
    Simulator();
    ~Simulator();

    // Lays out the nodes under the current device root and starts serving. 0 or a negative errno.
    int start();
    void stop();

    Chip& chip() { return mChip; }
    SysCtrl& sysCtrl() { return mSysCtrl; }
    // The manager channel, and what lies behind it: the services the chip runs, its files, and
    // the faults injected into the channel's answers.
    ManagerChannel& manager() { return mManager; }
    ServiceRunner& services() { return mServices; }
    ChipFileStore& chipFiles() { return mChipFiles; }
    ManagerFaults& managerFaults() { return mManagerFaults; }
    // The driver's firmware-update buffer, and the host's ION device (/dev/ion).
    UpdateBuffer& updateBuffer() { return mUpdateBuffer; }
    IonDevice& ion() { return mIon; }
    ThermalModel& thermal() { return mThermal; }
    LogServer& log() { return mLog; }

    // Serves channel |channelId| with a new peer from |factory| for every connection.
    void registerChannel(int channelId, ChannelPeerFactory factory);

    // The chip reports an error: the attribute then reads |value| and a newline, and readers
    // polling it see POLLERR.
    void raiseErrorEvent(char value);
    // Number of reads of the error-event attribute so far. A listener arms itself with a read, so
    // an event raised after the count went up sees that listener.
    uint64_t errorEventReads();
    // Connections of the error-event attribute that have read it at least once, so far: each
    // listener that armed itself counts once, whether or not it is still there.
    uint64_t errorEventArmings();
    // The chip crashes: it is off at once, every open channel drops (sends on them fail, opens
    // fail with ENODEV until it is powered again), its services are gone, and the error event
    // reading |value| is raised.
    void crash(char value);
    // The chip closes every open connection of channel |channelId|, as firmware restarting that
    // channel would. Returns the number dropped.
    int dropChannel(int channelId);
    // The next |count| opens of |channelId| are answered |delay| late (not at all when the opener
    // gave up and closed meanwhile).
    void delayOpens(int channelId, std::chrono::milliseconds delay, int count);
    // Opens of |channelId| the chip has seen so far, answered or not.
    int openRequests(int channelId);
    // Open connections of the error-event attribute (one per listener).
    int errorEventReaders();
    // Makes the device node appear or disappear (the chip's presence).
    int setPresent(bool present);
    bool present();
    // Whether a caller in this process has its state-device requests served on its own thread,
    // as the kernel serves an ioctl (the default), or, like a caller in another process, over the
    // node's socket by the simulator's thread for that descriptor. For descriptors opened later.
    void setServeInProcess(bool inProcess) { mServeInProcess = inProcess; }

    // From now on the control verb "ready" is done (the program serves all its command line
    // asked for); before, it is refused.
    void setReady() { mReady = true; }

    // Runs one control command (the words of "nimbo_sim ctl ..."), handing it to the part it
    // concerns. Returns true with the reply text, or false with an error message (also for a
    // command no part knows). ControlHelp() lists the commands.
    bool control(const std::vector<std::string>& words, std::string* reply);
    static std::string ControlHelp();

    Simulator(const Simulator&) = delete;
    Simulator& operator=(const Simulator&) = delete;

  private:
    void serveStateDevice(int fd);
    // One state-device request: its result, and the output bytes in |output|.
    int stateRequest(const kdev::wire::Request& request, char output[24], size_t* outputSize);
    void serveErrorEvent(int fd);
    void serveChannel(int fd);
    void serveControl(int fd);
    // The control commands of the chip and its driver (SimulatorControl.cpp): its state,
    // settings and requests; its crashes and channels; clearing every part's faults.
    sim_common::ControlResult chipControl(const std::vector<std::string>& words,
                                          std::string* reply);
    sim_common::ControlResult faultControl(const std::vector<std::string>& words,
                                           std::string* reply);
    sim_common::ControlResult clearFaults(const std::vector<std::string>& words,
                                          std::string* reply);
    sim_common::ControlResult setTiming(const std::string& name, const std::string& value,
                                        std::string* reply);
    std::string status();
    std::string describeTimings();
    // Counts an open of |channelId| and returns its delay (0 for none); consumes one delayed
    // open.
    std::chrono::milliseconds takeOpenDelay(int channelId);

    Chip mChip;
    SysCtrl mSysCtrl;
    ServiceRunner mServices;
    ChipFileStore mChipFiles;
    ManagerFaults mManagerFaults;
    ManagerChannel mManager;
    UpdateBuffer mUpdateBuffer;
    IonDevice mIon;
    ThermalModel mThermal;
    LogServer mLog;

    std::mutex mLock;
    std::map<int, ChannelPeerFactory> mChannels GUARDED_BY(mLock);
    std::string mErrorEventText GUARDED_BY(mLock);
    uint64_t mErrorEventCount GUARDED_BY(mLock);
    std::set<int> mErrorEventReaders GUARDED_BY(mLock);
    uint64_t mErrorEventReads GUARDED_BY(mLock);
    uint64_t mErrorEventArmings GUARDED_BY(mLock);
    bool mStarted GUARDED_BY(mLock);
    std::atomic<bool> mServeInProcess{true};
    std::atomic<bool> mReady{false};
    struct DelayedOpens {
        std::chrono::milliseconds delay{0};
        int count = 0;
    };
    std::map<int, DelayedOpens> mDelayedOpens GUARDED_BY(mLock);
    std::map<int, int> mOpenRequests GUARDED_BY(mLock);             // channel id -> opens seen
    std::multimap<int, int> mChannelConnections GUARDED_BY(mLock);  // channel id -> socket

    std::unique_ptr<SocketServer> mStateServer;
    std::unique_ptr<SocketServer> mErrorEventServer;
    std::unique_ptr<SocketServer> mChannelServer;
    std::unique_ptr<SocketServer> mControlServer;
    std::unique_ptr<SocketServer> mIonServer;
};

}  // namespace nimbo_sim
