/*
 * What bench_hidl's benchmarks call, set up by its main before any runs: the raw echo peer of the
 * floor, the sample services and the sink in a process of their own, and the manager daemon
 * when it is there. The wire sizes are those of the calls, so the floor's round trips carry as
 * many bytes.
 */
#pragma once

#include <hwbinder/IBinder.h>
#include <hwbinder/Parcel.h>
#include <sys/types.h>
#include <vendor/vantor/vantor_battery/1.1/IVantorBattery.h>
#include <vendor/vantor_vellumix/1.0/IManagerService.h>

#include <memory>
#include <string>

#include "SinkService.h"
#include "bench_common/Floor.h"

namespace bench_hidl {

// Wire sizes (message header included) of the calls, request then reply. The header is 32
// bytes; the ping carries the base token, its reply the status; the stage call carries the 1.0
// token, its reply the status, the result, the string "adaptive" and the deadline.
inline constexpr size_t kHeader = 32;
inline constexpr size_t kPingRequest = kHeader + 4 + 32;  // "android.hidl.base@1.0::IBase" + NUL
inline constexpr size_t kPingReply = kHeader + 4;
inline constexpr size_t kStageRequest = kHeader + 4 + 52;  // the 1.0 descriptor + NUL, padded
inline constexpr size_t kStageReply = kHeader + 4 + 4 + 16 + 12 + 4;
inline constexpr size_t kMaxPayload = android::hardware::Parcel::kMaxDataSize - kSinkToken -
                                      android::hardware::Parcel::kBufferHeaderSize;

struct BenchPeers {
    // The floor: raw round trips of the calls' wire sizes to an echo process.
    std::unique_ptr<bench_common::RawEchoPeer> raw;
    pid_t servicePid = -1;  // the process of the sample services and the sink
    android::sp<vendor::vantor::vantor_battery::V1_1::IVantorBattery> battery;
    android::sp<android::hardware::IBinder> sink;
    android::sp<vendor::vantor_vellumix::V1_0::IManagerService> manager;  // null without one
};

extern BenchPeers gPeers;

// The entry points of the programs the benchmarks start as this program afresh.
[[noreturn]] void IdleClient(const std::string& endpoint, int readyFd);
[[noreturn]] void ManagerClient(int startFd, int resultFd);

}  // namespace bench_hidl
