/*
 * Writes the queued asynchronous messages (oneway calls, reference releases) of every remote
 * process as its socket drains, and retries a connection its listener could not take yet, as
 * sources of the runtime's event loop. Callers never wait for a peer: they write what the socket
 * takes at once and queue the rest here.
 */
#pragma once

#include <android-base/thread_annotations.h>
#include <utils/RefBase.h>

#include <map>
#include <mutex>

namespace android {
namespace hardware {

class RemoteProcess;

class AsyncWriter {
  public:
    static AsyncWriter* self();

    // |process| has queued messages: write them as its socket drains.
    void add(const sp<RemoteProcess>& process);

  private:
    AsyncWriter() = default;
    // Writes what |key|'s socket takes, then waits on the loop for it to take more (or, while no
    // connection could be made, for the next try). Runs on the event loop.
    void flush(RemoteProcess* key);

    struct Entry {
        sp<RemoteProcess> process;
        bool flush = true;     // written to or woken since the last flush
        bool running = false;  // a flush runs now: it goes once more for |flush|
    };

    // Held while a flush arms its source on the loop: it comes before the loop's lock, and nothing
    // else is called with it held.
    std::mutex mLock;
    std::map<RemoteProcess*, Entry> mEntries GUARDED_BY(mLock);
};

}  // namespace hardware
}  // namespace android
