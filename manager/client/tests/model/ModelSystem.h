/*
 * The system the model is checked against: the manager with up to four clients, in front of the
 * simulator's chip. Two ways to build it share this interface:
 *  - InProcessSystem: a ManagerServer object in this process with local callbacks (fast);
 *  - ProcessSystem: nimbomanagerd as a process and each client a `nimboctl shell` process, so
 *    calls, callbacks and client deaths cross processes through the binder runtime.
 * Both serve the simulator in this process, in a fresh device root, and take its faults as the
 * words of `nimbo_sim ctl`, so a printed replay names exactly what the test did.
 */
#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "ManagerModel.h"
#include "nimbo_sim/Simulator.h"
#include "testing/TempDeviceRoot.h"

namespace android {
namespace NimboManager {

// A service id nothing in a sequence uses: a status message for it walks the same road as every
// other (channel, queue, status-handler thread) and is dropped with a log line, so seeing that
// line proves every message sent before it has been handled.
constexpr int kMarkerService = 10004;

// Settles are polled every quarter millisecond: most steps settle within a few, and a sequence
// waits once or twice per step.
bool WaitForSettled(const std::function<bool()>& condition, std::chrono::milliseconds timeout);

// What the test reads of the system after each step, in the form the model predicts it.
struct Observation {
    std::string daemon;  // the dump's lines on services, votes, launches, restarts and queue
    std::string chip;    // the simulator's chip: state, clock, running services, dynamic flags
    std::vector<model::ClientCallbacks> callbacks;  // per client slot

    bool operator==(const Observation& other) const {
        return daemon == other.daemon && chip == other.chip && callbacks == other.callbacks;
    }
    std::string describe() const;
};

// What the model says the system must show; |extraRestarts| restarts beyond the model's count
// were explained by the daemon's log (see ModelSystem::control).
Observation Expected(const model::ModelState& state, int extraRestarts);

class ModelSystem {
  public:
    virtual ~ModelSystem();

    // Serves the simulator and brings the manager up with |clients| clients. False with a
    // reason when it cannot.
    virtual bool start(int clients, std::string* error) = 0;
    // One interface call from the client in |slot|; the result's number, or -1 when the call did
    // not complete.
    virtual int call(int slot, model::Call call, int service) = 0;
    // Kills the client in |slot| and puts a fresh one in its place.
    virtual void kill(int slot) = 0;
    // The daemon's state dump.
    virtual std::string dump() = 0;
    virtual std::vector<model::ClientCallbacks> callbacks() = 0;
    // The daemon's log lines written since the last call, whole lines only.
    virtual std::string takeNewLog() = 0;
    // The daemon's last log lines, for a failure message.
    virtual std::string recentLog() = 0;

    // A `nimbo_sim ctl` command on the simulator. False with the simulator's reply when it is
    // refused. An error event or a crash waits first until the daemon's listener is armed, and
    // after, until the event has been reported (or its listener stopped by a restart) and every
    // fatal report of the step has begun a restart or joined a waiting one.
    // A crash of an active chip may be met first by the thermal monitor's first check after a
    // resume, whose clock change then fails: that report restarts the chip, and the event's
    // report either joins it while it waits, is lost as the restart stops the listener, or,
    // coming after the restart has begun, gives a second power cycle (several reports give
    // several cycles); an event the listener observed before the restart stopped it is delivered
    // all the same, possibly once the restart has registered the next chip's handler. The model
    // counts one restart; such a second cycle, with the log's "failed to setClockMode" report, is
    // counted in extraRestarts().
    bool control(const std::vector<std::string>& words, std::string* reply);
    int extraRestarts() const { return mExtraRestarts; }
    Observation observe();
    // Whether the chip was too slow for the daemon since the system started: a manager channel
    // open not answered within the daemon's 100 ms, or heartbeats not echoed for 2.5 s (the
    // watchdog; no step here silences them). Only a host too loaded to serve the simulator in
    // time makes either happen here. What follows (a failed suspend, another restart) is the
    // daemon's right answer to a slow chip, which the model does not describe.
    bool chipTooSlow();
    // Returns once every status message the chip sent so far has been handled (at once when no
    // channel is open, as then nothing can be on its way). |channelOpen|: the daemon's manager
    // channel must be open (the chip is active and not in standby), so a marker that cannot be
    // sent yet (the simulator has not taken the connection as the phone's) is sent again. False
    // when the marker never came.
    bool barrier(bool channelOpen);

    nimbo_sim::Simulator& sim() { return *mSim; }

  protected:
    ModelSystem();
    // Lays out a fresh device root and serves the simulator with an instant chip.
    bool startSimulator(std::string* error);

    std::unique_ptr<testing_support::TempDeviceRoot> mRoot;
    std::unique_ptr<nimbo_sim::Simulator> mSim;

  private:
    // The daemon's error-event listeners have armed themselves: every listener the daemon's log
    // says it started has read the attribute once. An event before that would be missed.
    bool waitForArmedListener();
    // Reads the daemon's new log lines: markers seen, listeners started, fatal reports.
    void scanLog();

    // The daemon's fatal reports, as its log tells them.
    struct FatalReports {
        int reports = 0;           // every report
        int events = 0;            // of them, the kernel's error events
        int clockFailed = 0;       // of them, a failed thermal clock change
        int merged = 0;            // reports a waiting restart took in
        int begun = 0;             // restarts begun
        int listenersStopped = 0;  // error-event listeners stopped (each restart stops one)
        // Events a listener observed, and of them those delivered to the power controller: the
        // delivery runs on a thread of its own, which may outlast the listener's stop.
        int eventsObserved = 0;
        int eventsDelivered = 0;
    };

    int mMarkersSent = 0;
    int mChannelOpenFailures = 0;
    int mWatchdogTimeouts = 0;
    int mMarkersSeen = 0;
    uint64_t mListenersStarted = 0;
    FatalReports mFatal;
    int mExtraRestarts = 0;
};

// The daemon's log without its thermal monitor's lines: a dump while the chip is not active
// logs the zones' readings, and the test dumps every few hundred microseconds while it waits.
std::string WithoutThermalLines(const std::string& text);

// This process's log is kept quiet while a system runs (thousands of sequences would drown a test
// log): the lines are kept for the scan of takeNewLog() and the last ones for a failure message.
std::string QuietLogTake();
std::string QuietLogRecent();

std::unique_ptr<ModelSystem> MakeInProcessSystem();
std::unique_ptr<ModelSystem> MakeProcessSystem();

}  // namespace NimboManager
}  // namespace android
