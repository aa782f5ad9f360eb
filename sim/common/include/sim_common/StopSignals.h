/*
 * The signals that stop a simulator program (SIGINT, SIGTERM and SIGHUP), taken by one thread.
 */
#pragma once

#include <signal.h>

namespace sim_common {

class StopSignals {
  public:
    // Blocks the stop signals in the calling thread, and so in every thread it starts afterwards,
    // so that wait() alone takes them; ignores SIGPIPE. Made before the simulator starts.
    StopSignals();
    StopSignals(const StopSignals&) = delete;
    StopSignals& operator=(const StopSignals&) = delete;

    // Waits for one of the stop signals and returns its number.
    int wait() const;

  private:
    sigset_t mSignals;
};

}  // namespace sim_common
