#include "LookupThread.h"

#include <utility>

namespace snswait {

LookupThread::LookupThread(Open open_lookup, Failed on_failure)
    : open(std::move(open_lookup)), failed(std::move(on_failure)), thread([this] { Work(); }) {}

LookupThread::~LookupThread() {
    Stop();
    thread.join();
}

void LookupThread::Ask(const std::vector<std::string>& datatypes) {
    std::lock_guard<std::mutex> guard(lock);
    pending = datatypes;
    changed.notify_all();
}

bool LookupThread::Stop() {
    std::lock_guard<std::mutex> guard(lock);
    stopping = true;
    changed.notify_all();
    return !calling;
}

void LookupThread::Abandon() {
    thread.detach();
}

bool LookupThread::Call(const std::function<void()>& call) {
    try {
        call();
        return true;
    } catch (...) {
        failed(std::current_exception());
        return false;
    }
}

void LookupThread::Work() {
    // Declared before the lock, so the lookup goes after the lock is released.
    Request request;
    const bool opened = Call([&] { request = open(); });
    std::unique_lock<std::mutex> guard(lock);
    android::base::ScopedLockAssertion locked(lock);
    calling = false;
    if (!opened) return;
    while (true) {
        changed.wait(guard, [this]() REQUIRES(lock) { return stopping || !pending.empty(); });
        const std::vector<std::string> batch = std::move(pending);
        pending.clear();
        for (const std::string& datatype : batch) {
            if (stopping) return;
            calling = true;
            guard.unlock();
            const bool asked = Call([&] { request(datatype); });
            guard.lock();
            calling = false;
            if (!asked) return;
        }
        if (stopping) return;
    }
}

}  // namespace snswait
