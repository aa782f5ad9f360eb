/*
 * The thread that writes queued asynchronous messages (oneway calls, reference releases) of every
 * remote process as its socket drains, and retries a connection its listener could not take yet.
 * Callers never wait for a peer: they write what the socket takes at once and queue the rest here.
 */
#pragma once

#include <android-base/thread_annotations.h>
#include <android-base/unique_fd.h>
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
    AsyncWriter();
    void loop();

    struct Entry {
        sp<RemoteProcess> process;
        bool flush = true;  // written to or woken since the last flush
        int fd = -1;        // the socket to wait on, or -1 while the connection is retried
    };

    std::mutex mLock;
    bool mStarted GUARDED_BY(mLock) = false;
    std::map<RemoteProcess*, Entry> mEntries GUARDED_BY(mLock);
    android::base::unique_fd mWakeFd;
};

}  // namespace hardware
}  // namespace android
