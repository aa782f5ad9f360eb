/*
 * The driver's firmware-update buffer on the state device:
 *
 *   0x80085407  hands out the 32 MiB update buffer (a memfd) as a descriptor
 *   0x40085408  finalises an update with the slot table (4 records of {int32 slot_type,
 *               4 bytes padding, uint64 offset, uint64 size})
 *
 * Finalisation checks that every slot lies inside the buffer and that slot 0 begins with the new
 * firmware's version text (up to the first newline or zero byte, a valid version), and records
 * the slot table. The new firmware runs from the next power cycle: when the chip powers off, the
 * pending version becomes the chip's version.
 */
#pragma once

#include <android-base/thread_annotations.h>
#include <android-base/unique_fd.h>
#include <stdint.h>

#include <array>
#include <mutex>
#include <string>
#include <vector>

#include "kdev/HostWire.h"
#include "nimbo_sim/Chip.h"
#include "sim_common/ControlResult.h"

namespace nimbo_sim {

class UpdateBuffer {
  public:
    static constexpr unsigned long kGetBuffer = 0x80085407;
    static constexpr unsigned long kFinalise = 0x40085408;
    static constexpr uint64_t kSize = 0x2000000;

    struct Slot {
        int32_t slotType = 0;
        uint64_t offset = 0;
        uint64_t size = 0;
    };
    using SlotTable = std::array<Slot, 4>;

    explicit UpdateBuffer(Chip& chip) : mChip(chip), mFinalisations(0), mFailFinalise(0) {}

    static bool Handles(unsigned long request) {
        return request == kGetBuffer || request == kFinalise;
    }
    // Answers one of the two requests on the state device connection |fd|. 0, or a negative
    // errno when the reply could not be sent.
    int serve(int fd, const kdev::wire::Request& request, const std::vector<uint8_t>& input);
    // The chip powers off: a finalised image becomes the running firmware.
    void onPowerOff();

    // The next finalisation fails with -|error| (0: no fault).
    void failNextFinalise(int error);
    // The slot table of the last successful finalisation, and the version waiting for a power
    // cycle ("" when none).
    SlotTable lastSlots();
    std::string pendingVersion();
    int finalisations();
    std::string describe();

    // The "update" and "update-fail" control commands, which kControlHelp lists.
    sim_common::ControlResult control(const std::vector<std::string>& words, std::string* reply);
    static const char* const kControlHelp;

    UpdateBuffer(const UpdateBuffer&) = delete;
    UpdateBuffer& operator=(const UpdateBuffer&) = delete;

  private:
    int getBuffer(int* fd);
    int finalise(const std::vector<uint8_t>& input);

    Chip& mChip;
    std::mutex mLock;
    android::base::unique_fd mBuffer GUARDED_BY(mLock);
    SlotTable mSlots GUARDED_BY(mLock);
    std::string mPendingVersion GUARDED_BY(mLock);
    int mFinalisations GUARDED_BY(mLock);
    int mFailFinalise GUARDED_BY(mLock);
};

}  // namespace nimbo_sim
