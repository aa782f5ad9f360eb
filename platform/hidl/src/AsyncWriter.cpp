#define LOG_TAG "hwbinder"

#include "AsyncWriter.h"

#include <android-base/logging.h>
#include <poll.h>
#include <pthread.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <thread>
#include <vector>

#include "RemoteProcess.h"

namespace android {
namespace hardware {

namespace {
// How often a connection is tried again while the peer's listener takes nothing.
constexpr int kConnectRetryMs = 20;
}  // namespace

AsyncWriter* AsyncWriter::self() {
    static AsyncWriter* instance =
            new AsyncWriter();  // never destroyed: its thread may outlive main()
    return instance;
}

AsyncWriter::AsyncWriter() : mWakeFd(eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {
    CHECK(mWakeFd >= 0) << "eventfd: " << strerror(errno);
}

void AsyncWriter::add(const sp<RemoteProcess>& process) {
    std::lock_guard<std::mutex> lock(mLock);
    Entry& entry = mEntries[process.get()];
    entry.process = process;
    entry.flush = true;
    if (!mStarted) {
        mStarted = true;
        std::thread([this]() {
            pthread_setname_np(pthread_self(), "HwBinderAsync");
            loop();
        }).detach();
    }
    uint64_t one = 1;
    ssize_t r = write(mWakeFd, &one, sizeof(one));
    (void)r;
}

void AsyncWriter::loop() {
    for (;;) {
        std::vector<sp<RemoteProcess>> due;
        {
            std::lock_guard<std::mutex> lock(mLock);
            for (auto& [key, entry] : mEntries) {
                if (entry.flush) {
                    entry.flush = false;
                    due.push_back(entry.process);
                }
            }
        }
        for (const sp<RemoteProcess>& process : due) {
            int fd = -1;
            bool done = process->flushQueued(&fd);
            sp<RemoteProcess> dropped;  // released outside the lock
            std::lock_guard<std::mutex> lock(mLock);
            auto it = mEntries.find(process.get());
            if (it == mEntries.end()) continue;
            // A message queued during the flush set |flush| again: keep the entry for it.
            if (done && !it->second.flush) {
                dropped = std::move(it->second.process);
                mEntries.erase(it);
            } else {
                it->second.fd = fd;
            }
        }

        std::vector<pollfd> fds{{mWakeFd.get(), POLLIN, 0}};
        std::vector<RemoteProcess*> owners{nullptr};
        bool retrying = false;
        {
            std::lock_guard<std::mutex> lock(mLock);
            for (auto& [key, entry] : mEntries) {
                if (entry.flush) continue;
                if (entry.fd < 0) {
                    retrying = true;
                } else {
                    fds.push_back({entry.fd, POLLOUT, 0});
                    owners.push_back(key);
                }
            }
        }
        int n = poll(fds.data(), fds.size(), retrying ? kConnectRetryMs : -1);
        if (n < 0 && errno != EINTR) PLOG(ERROR) << "poll";
        if (fds[0].revents != 0) {
            uint64_t drained;
            ssize_t r = read(mWakeFd, &drained, sizeof(drained));
            (void)r;
        }
        std::lock_guard<std::mutex> lock(mLock);
        for (size_t i = 1; i < fds.size(); ++i) {
            auto it = mEntries.find(owners[i]);
            if (it != mEntries.end() && fds[i].revents != 0) it->second.flush = true;
        }
        if (retrying) {
            for (auto& [key, entry] : mEntries) {
                if (entry.fd < 0) entry.flush = true;
            }
        }
    }
}

}  // namespace hardware
}  // namespace android
