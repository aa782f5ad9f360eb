#include "IncomingBudget.h"

#include <hwbinder/Parcel.h>

#include <algorithm>

namespace android {
namespace hardware {

IncomingBudget::Limits IncomingBudget::limitsFor(size_t descriptorLimit) {
    const size_t reserved =
            std::max(std::min<size_t>(256, descriptorLimit / 2), descriptorLimit / 4);
    Limits limits;
    // A well-behaved client holds one connection per call in progress, up to 8 idle ones, a
    // oneway and a death-watch connection.
    limits.connectionsPerProcess = 64;
    limits.descriptors = descriptorLimit - reserved;
    limits.fds = descriptorLimit / 4;
    // Room for one message with the most descriptors a message may carry.
    limits.fdsPerProcess = std::min(Parcel::kMaxFds, limits.fds);
    // Two of the largest messages at once, with their headers.
    limits.bytesPerProcess = 2 * Parcel::kMaxDataSize + 64 * 1024;
    limits.bytes = 8 * 1024 * 1024;
    return limits;
}

IncomingBudget::Admission IncomingBudget::admitConnection(pid_t pid) {
    Process& process = mProcesses[pid];
    Admission admission = Admission::kAdmitted;
    if (process.connections >= mLimits.connectionsPerProcess) {
        admission = Admission::kProcessFull;
    } else if (mConnections + mHeld.fds >= mLimits.descriptors) {
        admission = Admission::kAllFull;
    }
    if (admission != Admission::kAdmitted) {
        if (process.connections == 0) mProcesses.erase(pid);
        return admission;
    }
    process.connections++;
    mConnections++;
    return admission;
}

IncomingBudget::Hold IncomingBudget::hold(pid_t pid, Usage* held, Usage now) {
    auto it = mProcesses.find(pid);
    if (it == mProcesses.end()) return Hold::kOverProcess;  // not an admitted connection
    Process& process = it->second;
    // Totals as they would be with |now| in place of |*held| (what is held includes |*held|).
    const size_t processFds = process.held.fds - held->fds + now.fds;
    const size_t processBytes = process.held.bytes - held->bytes + now.bytes;
    const size_t allFds = mHeld.fds - held->fds + now.fds;
    const size_t allBytes = mHeld.bytes - held->bytes + now.bytes;
    const bool growing = now.fds > held->fds || now.bytes > held->bytes;
    if (growing && (processFds > mLimits.fdsPerProcess || processBytes > mLimits.bytesPerProcess)) {
        return Hold::kOverProcess;
    }
    if (growing && (allFds > mLimits.fds || mConnections + allFds > mLimits.descriptors ||
                    allBytes > mLimits.bytes)) {
        return Hold::kOverAll;
    }
    process.held = {processFds, processBytes};
    mHeld = {allFds, allBytes};
    *held = now;
    return Hold::kHeld;
}

double IncomingBudget::shareOf(Usage usage) const {
    const double fds = mLimits.fds == 0 ? 0 : static_cast<double>(usage.fds) / mLimits.fds;
    const double bytes = mLimits.bytes == 0 ? 0 : static_cast<double>(usage.bytes) / mLimits.bytes;
    return std::max(fds, bytes);
}

pid_t IncomingBudget::largerHolderThan(pid_t pid, Usage extra) const {
    Usage own = extra;
    auto it = mProcesses.find(pid);
    if (it != mProcesses.end()) {
        own = {own.fds + it->second.held.fds, own.bytes + it->second.held.bytes};
    }
    pid_t largest = 0;
    double most = shareOf(own);
    for (const auto& [other, process] : mProcesses) {
        const double share = shareOf(process.held);
        if (other != pid && share > most) {
            largest = other;
            most = share;
        }
    }
    return largest;
}

void IncomingBudget::closeConnection(pid_t pid, Usage* held) {
    auto it = mProcesses.find(pid);
    if (it == mProcesses.end()) return;
    Process& process = it->second;
    process.held.fds -= held->fds;
    process.held.bytes -= held->bytes;
    mHeld.fds -= held->fds;
    mHeld.bytes -= held->bytes;
    *held = Usage{};
    mConnections--;
    if (--process.connections == 0) mProcesses.erase(it);
}

}  // namespace hardware
}  // namespace android
