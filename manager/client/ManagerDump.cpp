// The state dump written through IBase::debug: the chip's state, the started services and the
// state each asked for, pending dynamic launches, the fatal restarts so far and those reported
// but not yet finished, and the last fault. With "--faults", the fault history one line each;
// with "--fault N", record N whole; with "--json", what scripts check, as one JSON object.
#define LOG_TAG "NimboManagerServer"

#include <android-base/file.h>
#include <android-base/logging.h>
#include <android-base/parseint.h>
#include <hidl/DebugDump.h>
#include <hidl/RepeatedFailureLog.h>

#include <algorithm>
#include <chrono>
#include <sstream>
#include <vector>

#include "ManagerServer.h"

namespace android {
namespace NimboManager {

namespace {

using namespace std::chrono_literals;

// How long a dump may wait for its reader to drain it before it is cut short.
constexpr auto kDumpWriteBound = 1s;

}  // namespace

const char* ManagerServer::stateName(int32_t state) {
    switch (state) {
        case ManagerServer::OFF:
            return "OFF";
        case ManagerServer::SUSPEND:
            return "SUSPEND";
        case ManagerServer::STANDBY:
            return "STANDBY";
        case ManagerServer::RESUME:
            return "RESUME";
    }
    return "?";
}

ManagerServer::NimboStateControl ManagerServer::getNimboState() {
    std::lock_guard<std::mutex> lock(mManagerLock);
    return mNimboState;
}

int ManagerServer::fatalRestarts() {
    std::lock_guard<std::mutex> lock(mManagerLock);
    return mFatalRestarts;
}

std::string ManagerServer::dumpState() {
    std::ostringstream out;
    const std::string thermal = dumpThermalState();
    std::lock_guard<std::mutex> lock(mManagerLock);
    // Read under the manager lock, so it agrees with the table: a status message received while
    // a handler held the lock (and closed the channel for a suspend, say) shows here.
    const size_t queued = mStatusQueue.size();
    out << "chip: " << stateName(mNimboState) << "\n";
    const std::vector<int32_t> ids = mServices.ids();
    out << "services: " << ids.size() << "\n";
    for (int32_t id : ids) {
        out << "  service " << id << " requests " << stateName(mServices.entry(id).requestedState)
            << "\n";
    }
    std::vector<int32_t> dynamic;
    for (const auto& [id, pending] : mDynamicServices) {
        if (pending) dynamic.push_back(id);
    }
    std::sort(dynamic.begin(), dynamic.end());
    out << "pending dynamic launches:";
    if (dynamic.empty()) out << " none";
    for (int32_t id : dynamic) out << " " << id;
    out << "\n";
    out << "queued status messages: " << queued << "\n";
    int restartsInProgress;
    {
        // Read with the manager lock held, after the count of restarts done: a restart counted
        // as done is no longer counted as in progress.
        std::lock_guard<std::mutex> rebootLock(mRebootLock);
        restartsInProgress = mRebootThreads;
    }
    out << "fatal restarts: " << mFatalRestarts << "\n";
    out << "restarts in progress: " << restartsInProgress << "\n";
    out << "firmware update pending: " << (mFirmwareUpdatePending ? "yes" : "no") << "\n";
    out << "chip log records dropped: " << mLogClient.malformedRecords() << "\n";
    out << thermal;
    out << "last fault: " << mFaultHistory.lastSummary() << "\n";
    return out.str();
}

std::string ManagerServer::dumpFor(const std::vector<std::string>& options) {
    if (options.empty()) return dumpState();
    if (options.size() == 1 && options[0] == "--faults") return mFaultHistory.list();
    if (options.size() == 1 && options[0] == "--json") {
        // Read under one lock, so the state, the table and the count agree with each other.
        std::lock_guard<std::mutex> lock(mManagerLock);
        const std::vector<int32_t> ids = mServices.ids();
        std::ostringstream out;
        out << "{\"chip\": \"" << stateName(mNimboState) << "\", \"services\": [";
        for (size_t i = 0; i < ids.size(); ++i) out << (i == 0 ? "" : ", ") << ids[i];
        out << "], \"fatal_restarts\": " << mFatalRestarts << "}\n";
        return out.str();
    }
    uint32_t id;
    if (options.size() == 2 && options[0] == "--fault" &&
        android::base::ParseUint(options[1], &id)) {
        return mFaultHistory.show(id);
    }
    return "unknown dump options; use none, --faults, --fault N or --json\n";
}

hardware::Return<void> ManagerServer::debug(
        const hardware::hidl_handle& fd, const hardware::hidl_vec<hardware::hidl_string>& options) {
    if (fd == nullptr || fd->numFds < 1) return hardware::Void();
    std::vector<std::string> words;
    for (const hardware::hidl_string& option : options) words.push_back(option);
    // Composed under the locks; the runtime writes it as the reader drains it, so this, the only
    // binder thread, never waits for a reader that is slow or gone.
    // A client can have dumps cut short as fast as it asks for them: logged once, then counted.
    static hardware::RepeatedFailureLog* cutShort = new hardware::RepeatedFailureLog();
    hardware::writeDump(fd->data[0], dumpFor(words), kDumpWriteBound,
                        [](size_t written, size_t total, int error) {
                            const auto verdict = cutShort->count();
                            errno = error;
                            if (verdict.logInFull) {
                                PLOG(WARNING) << "debug: dump cut short after " << written << " of "
                                              << total << " bytes";
                            }
                            if (verdict.summarized > 0) {
                                LOG(WARNING) << "debug: " << verdict.summarized
                                             << " more dumps cut short in the last "
                                             << verdict.seconds << " s";
                            }
                        });
    return hardware::Void();
}

}  // namespace NimboManager
}  // namespace android
