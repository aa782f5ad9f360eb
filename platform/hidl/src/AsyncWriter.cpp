#define LOG_TAG "hwbinder"

#include "AsyncWriter.h"

#include <android-base/unique_fd.h>
#include <sys/epoll.h>

#include "ProcessState.h"
#include "RemoteProcess.h"

namespace android {
namespace hardware {

using namespace std::chrono_literals;

namespace {
// How often a connection is tried again while the peer's listener takes nothing.
constexpr auto kConnectRetry = 20ms;
}  // namespace

AsyncWriter* AsyncWriter::self() {
    static AsyncWriter* instance = new AsyncWriter();  // never destroyed, as the loop it feeds
    return instance;
}

void AsyncWriter::add(const sp<RemoteProcess>& process) {
    {
        std::lock_guard<std::mutex> lock(mLock);
        auto [it, added] = mEntries.try_emplace(process.get());
        it->second.process = process;
        it->second.flush = true;
        // A flush that runs goes once more; one that waits on an old socket is not waited for.
        if (it->second.running) return;
    }
    ProcessState::self()->sendMessageDelayed(0ms, [this, key = process.get()]() { flush(key); });
}

void AsyncWriter::flush(RemoteProcess* key) {
    sp<RemoteProcess> process;  // released after the lock
    {
        std::lock_guard<std::mutex> lock(mLock);
        auto it = mEntries.find(key);
        if (it == mEntries.end()) return;
        if (it->second.running) {
            it->second.flush = true;
            return;
        }
        it->second.running = true;
        process = it->second.process;
    }
    for (;;) {
        {
            std::lock_guard<std::mutex> lock(mLock);
            mEntries.at(key).flush = false;  // only the running flush erases its entry
        }
        android::base::unique_fd waitOn;
        const bool done = process->flushQueued(&waitOn);
        std::lock_guard<std::mutex> lock(mLock);
        Entry& entry = mEntries.at(key);
        if (entry.flush) continue;  // a message was queued meanwhile: once more
        entry.running = false;
        if (done) {
            mEntries.erase(key);
            return;
        }
        // Armed with the lock held, so that an add() meanwhile finds the entry waiting.
        ProcessState* loop = ProcessState::self();
        if (waitOn < 0) {
            loop->sendMessageDelayed(kConnectRetry, [this, key]() { flush(key); });
        } else {
            ProcessState::LoopWait wait;
            wait.events = EPOLLOUT;
            loop->addFd(std::move(waitOn), std::move(wait), [this, key](int, uint32_t) {
                flush(key);
                return ProcessState::LoopWait{};  // a flush that must wait again arms anew
            });
        }
        return;
    }
}

}  // namespace hardware
}  // namespace android
