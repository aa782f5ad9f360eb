#pragma once

#include <android-base/thread_annotations.h>
#include <stdint.h>

#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace nimbo_sim {

// What the simulator knows of one service id: whether it runs, and the requests seen for it.
struct ServiceRecord {
    bool running = false;
    bool lastDynamic = false;  // dynamic_service of the last start request
    int startRequests = 0;
    int stopRequests = 0;
};

// The services the chip runs, kept in its memory: they survive suspend and end when the chip
// powers off. Each power-off ends a power cycle; a start, stop or exit decided for a cycle that is
// over changes nothing, so that work waiting for its time when the power went does not outlive
// it. Each start of a service begins a run of its own, so that an exit meant for one run does
// not end a later one.
class ServiceRunner {
  public:
    ServiceRunner() : mNextRunId(1), mCycle(0) {}

    // Counts a start request, and records its dynamic flag; counts a stop request.
    void noteStartRequest(int service, bool dynamic);
    void noteStopRequest(int service);

    // The power cycle now; it moves on with every power-off.
    uint64_t cycle();
    // Starts |service| in power cycle |cycle|: the new run's id (from 1), 0 when it already
    // runs, or nullopt when that cycle is over.
    std::optional<uint64_t> start(int service, uint64_t cycle);
    // Stops |service| in power cycle |cycle|: whether it ran, or nullopt when that cycle is over.
    std::optional<bool> stop(int service, uint64_t cycle);
    // Ends run |run| of |service|: false when that run is over (stopped, restarted or powered off
    // since) or |cycle| is.
    bool end(int service, uint64_t run, uint64_t cycle);
    // The run |service| is in; none when it does not run.
    std::optional<uint64_t> currentRun(int service);
    // Ends every service and the power cycle.
    void powerOff();

    // Every service seen or running, keyed by id; the running ones.
    std::map<int, ServiceRecord> records();
    std::vector<int> running();
    // dynamic_service of the last start request for |service|; none before the first one.
    std::optional<bool> lastDynamicService(int service);
    // One line per service seen, or "no services", for the control command "services".
    std::string describe();

    ServiceRunner(const ServiceRunner&) = delete;
    ServiceRunner& operator=(const ServiceRunner&) = delete;

  private:
    std::mutex mLock;
    std::map<int, ServiceRecord> mServices GUARDED_BY(mLock);
    std::map<int, uint64_t> mRunIds GUARDED_BY(mLock);  // which start a running service is in
    uint64_t mNextRunId GUARDED_BY(mLock);
    uint64_t mCycle GUARDED_BY(mLock);
};

}  // namespace nimbo_sim
