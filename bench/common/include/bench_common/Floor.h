/*
 * The floor a benchmark compares its figure with in the same run: a raw Unix-domain stream round
 * trip to a forked echo process, with no framing, no threads and no copies beyond the socket's.
 * And what a process spent meanwhile, from the scheduler's per-thread accounting: the times its
 * threads went to sleep, and its CPU time.
 */
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <vector>

namespace bench_common {

// A child process that answers each request on a socket pair at once. Forked without exec: the
// child calls only read, write and _exit, so it may be made by a process that has threads. It dies
// with its parent and is killed and reaped when the object goes.
class RawEchoPeer {
  public:
    // |maxSize|: the largest request or reply to be asked for.
    explicit RawEchoPeer(size_t maxSize = 64 * 1024);
    ~RawEchoPeer();
    bool ok() const { return mFd >= 0; }
    // Writes |request| bytes (at least 8) and reads the |reply| bytes the peer answers with.
    bool roundTrip(size_t request, size_t reply);

    RawEchoPeer(const RawEchoPeer&) = delete;
    RawEchoPeer& operator=(const RawEchoPeer&) = delete;

  private:
    pid_t mPid = -1;
    int mFd = -1;
    std::vector<uint8_t> mBuffer;
};

// Voluntary context switches of every thread |pid| has now, from /proc/PID/task/*/status (threads
// that ended are not counted): each is a thread that blocked (on a socket, a lock, a condition)
// and was woken again, so they count the hand-offs between threads and processes. Preemptions by
// other load (the involuntary switches) are left out.
uint64_t VoluntarySwitches(pid_t pid);

// CPU time, user and system, of every thread |pid| has now in nanoseconds, from
// /proc/PID/task/*/schedstat.
uint64_t CpuNanoseconds(pid_t pid);

}  // namespace bench_common
