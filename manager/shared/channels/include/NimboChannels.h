/*
 * The coprocessor channels and their handler ids: the numbers the phone and the chip's firmware
 * must agree on. Each side opens a channel by its id, registers its receive handlers and sends
 * its messages under these ids; the manager, the power controller, the log client and the
 * simulator all take them from here. The messages themselves are those of nimbomanager.proto
 * (the log channel carries fixed records instead).
 */
#pragma once

namespace NimboChannels {

// System control: the power controller's suspend request and clock mode.
namespace SysCtrl {
inline constexpr int kChannel = 0;
inline constexpr int kSuspendHandler = 2;  // phone to chip, no payload
inline constexpr int kClockHandler = 3;    // ClockRequest; the reply ClockResponse comes back here
}  // namespace SysCtrl

// The manager: services, their status, the heartbeat and files. Handlers 4 to 6 carry the
// chip's answers under the id of the request.
namespace Manager {
inline constexpr int kChannel = 6;
inline constexpr int kStartServiceHandler = 1;  // StartServiceRequest
inline constexpr int kStopServiceHandler = 2;   // StopServiceRequest
inline constexpr int kStatusHandler = 3;        // chip to phone: ServiceStatusResponse
inline constexpr int kHeartbeatHandler = 4;     // no payload, echoed by the chip
inline constexpr int kPushFileHandler = 5;      // PushFileRequest with a buffer; PushFileResponse
inline constexpr int kDeleteFileHandler = 6;    // DeleteFileRequest; DeleteFileResponse
}  // namespace Manager

// The chip's log.
namespace Log {
inline constexpr int kChannel = 8;
inline constexpr int kRecordHandler = 0;  // chip to phone: one 4096-byte record
inline constexpr int kConfigHandler = 1;  // phone to chip: the 8-byte configuration
}  // namespace Log

}  // namespace NimboChannels
