/*
 * Fixed device paths, resolved against the device root.
 *
 * On the phone every fixed path ("/dev/...", "/sys/...", "/data/...") is used as it stands. On a
 * host the environment variable DEVICE_ROOT names a directory that stands in for "/", so the
 * simulators and tests can lay out device nodes and data files without touching the machine.
 */
#pragma once

#include <string>
#include <string_view>

namespace platform {

// The name of the environment variable that holds the device root.
inline constexpr const char* kDeviceRootEnv = "DEVICE_ROOT";

// Returns the device root without a trailing slash, or "" when unset or empty.
std::string DeviceRoot();

// Returns |path| resolved against the device root. |path| must be absolute; a relative path is
// returned unchanged, since it already names a place relative to the caller.
std::string DevicePath(std::string_view path);

}  // namespace platform
