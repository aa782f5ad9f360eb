#include "nimbo_sim/ManagerFaults.h"

#include <algorithm>
#include <sstream>

namespace nimbo_sim {

using namespace std::chrono_literals;

void ManagerFaults::failStarts(int service, int error) {
    std::lock_guard<std::mutex> guard(mLock);
    if (error == 0) {
        mFailingStarts.erase(service);
    } else {
        mFailingStarts[service] = error;
    }
}

std::optional<int> ManagerFaults::startError(int service) {
    std::lock_guard<std::mutex> guard(mLock);
    auto it = mFailingStarts.find(service);
    if (it == mFailingStarts.end()) return std::nullopt;
    return it->second;
}

void ManagerFaults::setServiceSilent(int service, bool silent) {
    std::lock_guard<std::mutex> guard(mLock);
    if (silent) {
        mSilentServices.insert(service);
    } else {
        mSilentServices.erase(service);
    }
}

bool ManagerFaults::serviceSilent(int service) {
    std::lock_guard<std::mutex> guard(mLock);
    return mSilentServices.count(service) > 0;
}

void ManagerFaults::exitAfterStart(int service, int exitCode, std::chrono::milliseconds after) {
    std::lock_guard<std::mutex> guard(mLock);
    mExitFaults[service] = {exitCode, std::max(after, 0ms)};
}

std::optional<ManagerFaults::ExitFault> ManagerFaults::takeExitAfterStart(int service) {
    std::lock_guard<std::mutex> guard(mLock);
    auto it = mExitFaults.find(service);
    if (it == mExitFaults.end()) return std::nullopt;
    ExitFault fault = it->second;
    mExitFaults.erase(it);
    return fault;
}

void ManagerFaults::injectFileFault(FileFault fault, int count) {
    std::lock_guard<std::mutex> guard(mLock);
    for (int i = 0; i < count; ++i) mFileFaults.push_back(fault);
}

std::optional<FileFault> ManagerFaults::takeFileFault() {
    std::lock_guard<std::mutex> guard(mLock);
    if (mFileFaults.empty()) return std::nullopt;
    FileFault fault = mFileFaults.front();
    mFileFaults.pop_front();
    return fault;
}

void ManagerFaults::clear() {
    std::lock_guard<std::mutex> guard(mLock);
    mFailingStarts.clear();
    mSilentServices.clear();
    mExitFaults.clear();
    mFileFaults.clear();
    mHeartbeatSilent = false;
}

std::string ManagerFaults::describe() {
    std::lock_guard<std::mutex> guard(mLock);
    std::ostringstream out;
    for (const auto& [service, error] : mFailingStarts) {
        out << "fault: service " << service << " fails to start with error " << error << "\n";
    }
    for (int service : mSilentServices) out << "fault: service " << service << " is silent\n";
    if (!mFileFaults.empty()) out << "fault: next file requests: " << mFileFaults.size() << "\n";
    for (const auto& [service, fault] : mExitFaults) {
        out << "fault: service " << service << " exits with " << fault.exitCode << " "
            << fault.after.count() << " ms after its next start\n";
    }
    return out.str();
}

}  // namespace nimbo_sim
