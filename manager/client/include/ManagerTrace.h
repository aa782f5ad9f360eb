/*
 * The manager's trace events beside its sections: the chip's state as a counter ("chip state"),
 * each service's life on the chip as an async slice ("service <id>", the id as cookie), and as
 * instants the clients' votes (with the caller's pid), fatal reports and watchdog time-outs.
 * Each costs a flag test while tracing is off.
 */
#pragma once

#include <stdint.h>

#include <string>

namespace android {
namespace NimboManager {

// The chip's state as the manager now sees it (a NimboStateControl).
void traceChipState(int32_t state);
// A client's vote for |state| ("suspend", "standby", "resume") on behalf of |service|; the
// voter is the process whose call is being served.
void traceVote(const char* state, int32_t service);
// A fatal report, which leads to a restart of the chip.
void traceFatal(const std::string& reason);
// A fault record completed with its restart: its one-line summary ("fault N: ...").
void traceFaultRecord(const std::string& summary);
// The watchdog found no heartbeat echo in time.
void traceWatchdogTimeout();

// A service's life on the chip, from its start request until the slice goes: kept in the
// service's table entry, it ends however the entry leaves the table. Movable, not copyable.
class ServiceTraceSlice {
  public:
    ServiceTraceSlice() = default;
    explicit ServiceTraceSlice(int32_t service);
    ServiceTraceSlice(ServiceTraceSlice&& other) noexcept;
    ServiceTraceSlice& operator=(ServiceTraceSlice&& other) noexcept;
    ~ServiceTraceSlice();

    ServiceTraceSlice(const ServiceTraceSlice&) = delete;
    ServiceTraceSlice& operator=(const ServiceTraceSlice&) = delete;

  private:
    void end();

    int32_t mService = 0;
    bool mBegun = false;
};

}  // namespace NimboManager
}  // namespace android
