/*
 * The coprocessor driver's state device: power state, transitions and firmware version.
 */
#pragma once

#include <stddef.h>
#include <stdint.h>

namespace android {
namespace NimboPowerKite {

// The driver's nodes, as on the phone (resolved against the device root where there is one).
extern const char* const gNimboStateDevicePath;  // "/dev/kpx_sm"
extern const char* const gNimboErrorEventPath;   // "/sys/devices/virtual/misc/kpx_sm/error_event"

// A thin wrapper of the state device. Results are 0 or a negative errno; nothing is logged.
class NimboStateManager {
  public:
    enum State : int32_t {
        OFF = 0,      // powered off
        ACTIVE = 1,   // powered and running
        SUSPEND = 2,  // suspended, memory kept
    };

    NimboStateManager() = default;
    // Closes the device if it is still open.
    ~NimboStateManager();

    // Opens the state device read-only (closing a descriptor still open from before).
    int open();
    // Returns 0 when not open; otherwise closes and returns close()'s own result (0 or -1).
    int close();
    int getState(State* out);
    // Requests |state|; with |wait|, also waits until the chip has reached it.
    int setState(State state, bool wait);
    // Reads the firmware version into |buffer|, which must hold at least 24 bytes.
    int getFwVersion(char* buffer, size_t length);

    NimboStateManager(const NimboStateManager&) = delete;
    NimboStateManager& operator=(const NimboStateManager&) = delete;

  private:
    int mFd = -1;
};

}  // namespace NimboPowerKite
}  // namespace android
