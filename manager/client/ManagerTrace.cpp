// The manager's trace events beside its sections (ManagerTrace.h).
#include "ManagerTrace.h"

#include <hwbinder/IPCThreadState.h>
#include <platform/CoprocessorTraceNames.h>
#include <platform/Trace.h>

#include <string>
#include <string_view>
#include <utility>

namespace android {
namespace NimboManager {

namespace {

using platform::kTraceTagCameraHal;
namespace trace_names = platform::trace_names;

std::string serviceSliceName(int32_t service) {
    return std::string(trace_names::kServicePrefix) + std::to_string(service);
}

}  // namespace

void traceChipState(int32_t state) {
    platform::TraceCounter(kTraceTagCameraHal, trace_names::kChipState.data(), state);
}

void traceVote(const char* state, int32_t service) {
    if (!platform::TraceEnabled(kTraceTagCameraHal)) return;
    const pid_t voter = hardware::IPCThreadState::self()->getCallingPid();
    const std::string name = std::string(state) + std::string(trace_names::kVoteInfix) +
                             "service " + std::to_string(service) + ", pid " +
                             std::to_string(voter);
    platform::TraceInstant(kTraceTagCameraHal, name.c_str());
}

void traceFatal(const std::string& reason) {
    if (!platform::TraceEnabled(kTraceTagCameraHal)) return;
    platform::TraceInstant(kTraceTagCameraHal,
                           (std::string(trace_names::kFatalPrefix) + reason).c_str());
}

void traceFaultRecord(const std::string& summary) {
    if (summary.empty() || !platform::TraceEnabled(kTraceTagCameraHal)) return;
    platform::TraceInstant(kTraceTagCameraHal, summary.c_str());
}

void traceWatchdogTimeout() {
    platform::TraceInstant(kTraceTagCameraHal, trace_names::kWatchdogTimeout.data());
}

ServiceTraceSlice::ServiceTraceSlice(int32_t service)
    : mService(service), mBegun(platform::TraceEnabled(kTraceTagCameraHal)) {
    if (mBegun) {
        platform::TraceAsyncBegin(kTraceTagCameraHal, serviceSliceName(service).c_str(), service);
    }
}

ServiceTraceSlice::ServiceTraceSlice(ServiceTraceSlice&& other) noexcept
    : mService(other.mService), mBegun(std::exchange(other.mBegun, false)) {}

ServiceTraceSlice& ServiceTraceSlice::operator=(ServiceTraceSlice&& other) noexcept {
    if (this != &other) {
        end();
        mService = other.mService;
        mBegun = std::exchange(other.mBegun, false);
    }
    return *this;
}

ServiceTraceSlice::~ServiceTraceSlice() {
    end();
}

void ServiceTraceSlice::end() {
    if (!mBegun) return;
    mBegun = false;
    platform::TraceAsyncEnd(kTraceTagCameraHal, serviceSliceName(mService).c_str(), mService);
}

}  // namespace NimboManager
}  // namespace android
