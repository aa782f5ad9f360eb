/*
 * What peers make this process hold before a call takes it: the connections they opened, the
 * descriptors that came with messages not yet handed to a call, and the bytes of those messages
 * (the buffer of one part way is allocated when its header arrives). Bounded per process and in
 * all, well below the process's descriptor limit and a few MiB, so that however many peers
 * misbehave the process keeps the descriptors and memory its own work needs. When the bound for
 * all is reached, the process that holds the most gives way to one that holds less, so peers that
 * park what they send cannot keep others out.
 *
 * Not locked: the poll loop's lock (ProcessState::mLock) guards it.
 */
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <map>

namespace android {
namespace hardware {

class IncomingBudget {
  public:
    // What one connection holds.
    struct Usage {
        size_t fds = 0;
        size_t bytes = 0;
    };
    struct Limits {
        size_t connectionsPerProcess;
        size_t fdsPerProcess;
        size_t bytesPerProcess;
        size_t descriptors;  // connections and received descriptors, all processes together
        size_t fds;          // received descriptors, all processes together
        size_t bytes;
    };
    enum class Admission { kAdmitted, kProcessFull, kAllFull };
    enum class Hold { kHeld, kOverProcess, kOverAll };

    // The bounds for a process that may have |descriptorLimit| descriptors open: a quarter of
    // them (at least 256, or half of a smaller limit) stays for the process's own work.
    static Limits limitsFor(size_t descriptorLimit);

    IncomingBudget() : mLimits(limitsFor(1024)) {}
    void setLimits(const Limits& limits) { mLimits = limits; }
    const Limits& limits() const { return mLimits; }

    // Counts one more connection of |pid| unless that passes a bound.
    Admission admitConnection(pid_t pid);
    // One connection of |pid| now holds |now| instead of |*held|. Unless kHeld, nothing changed:
    // past the process's bound the connection is to be closed; past the bound for all, another
    // process's connection may make room (largerHolderThan).
    Hold hold(pid_t pid, Usage* held, Usage now);
    // The process that holds the most (its larger share of the bounds for all), if it holds more
    // than |pid| would with |extra| more; 0 when there is none.
    pid_t largerHolderThan(pid_t pid, Usage extra) const;
    // The share of the bounds for all that |usage| is, the larger of its descriptors' and bytes'.
    double shareOf(Usage usage) const;
    // A connection of |pid| closed: it and what it held are given back.
    void closeConnection(pid_t pid, Usage* held);

    // All processes together.
    size_t connections() const { return mConnections; }
    Usage held() const { return mHeld; }

  private:
    struct Process {
        size_t connections = 0;
        Usage held;
    };

    Limits mLimits;
    std::map<pid_t, Process> mProcesses;  // an entry goes with the process's last connection
    size_t mConnections = 0;
    Usage mHeld;
};

}  // namespace hardware
}  // namespace android
