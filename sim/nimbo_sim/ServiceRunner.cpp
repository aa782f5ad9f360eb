#include "nimbo_sim/ServiceRunner.h"

#include <sstream>

namespace nimbo_sim {

void ServiceRunner::noteStartRequest(int service, bool dynamic) {
    std::lock_guard<std::mutex> guard(mLock);
    ServiceRecord& record = mServices[service];
    ++record.startRequests;
    record.lastDynamic = dynamic;
}

void ServiceRunner::noteStopRequest(int service) {
    std::lock_guard<std::mutex> guard(mLock);
    ++mServices[service].stopRequests;
}

uint64_t ServiceRunner::cycle() {
    std::lock_guard<std::mutex> guard(mLock);
    return mCycle;
}

std::optional<uint64_t> ServiceRunner::start(int service, uint64_t cycle) {
    std::lock_guard<std::mutex> guard(mLock);
    if (cycle != mCycle) return std::nullopt;
    if (mRunIds.count(service) > 0) return 0;
    const uint64_t run = mNextRunId++;
    mRunIds[service] = run;
    mServices[service].running = true;
    return run;
}

std::optional<bool> ServiceRunner::stop(int service, uint64_t cycle) {
    std::lock_guard<std::mutex> guard(mLock);
    if (cycle != mCycle) return std::nullopt;
    if (mRunIds.erase(service) == 0) return false;
    mServices[service].running = false;
    return true;
}

bool ServiceRunner::end(int service, uint64_t run, uint64_t cycle) {
    std::lock_guard<std::mutex> guard(mLock);
    auto it = mRunIds.find(service);
    if (cycle != mCycle || it == mRunIds.end() || it->second != run) return false;
    mRunIds.erase(it);
    mServices[service].running = false;
    return true;
}

std::optional<uint64_t> ServiceRunner::currentRun(int service) {
    std::lock_guard<std::mutex> guard(mLock);
    auto it = mRunIds.find(service);
    if (it == mRunIds.end()) return std::nullopt;
    return it->second;
}

void ServiceRunner::powerOff() {
    std::lock_guard<std::mutex> guard(mLock);
    ++mCycle;
    mRunIds.clear();
    for (auto& [service, record] : mServices) record.running = false;
}

std::map<int, ServiceRecord> ServiceRunner::records() {
    std::lock_guard<std::mutex> guard(mLock);
    return mServices;
}

std::vector<int> ServiceRunner::running() {
    std::lock_guard<std::mutex> guard(mLock);
    std::vector<int> running;
    for (const auto& [service, run] : mRunIds) running.push_back(service);
    return running;
}

std::optional<bool> ServiceRunner::lastDynamicService(int service) {
    std::lock_guard<std::mutex> guard(mLock);
    auto it = mServices.find(service);
    if (it == mServices.end() || it->second.startRequests == 0) return std::nullopt;
    return it->second.lastDynamic;
}

std::string ServiceRunner::describe() {
    std::lock_guard<std::mutex> guard(mLock);
    std::ostringstream out;
    for (const auto& [service, record] : mServices) {
        out << "service " << service << ": " << (record.running ? "running" : "stopped")
            << " dynamic="
            << (record.startRequests == 0 ? "none"
                : record.lastDynamic      ? "true"
                                          : "false")
            << " starts=" << record.startRequests << " stops=" << record.stopRequests << "\n";
    }
    if (mServices.empty()) out << "no services\n";
    return out.str();
}

}  // namespace nimbo_sim
