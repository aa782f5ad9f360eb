/*
 * The fault records on disk, one file each ("fault-NNNNNNNN") in a folder of the vendor data
 * partition, so that the history outlives the daemon. A file is written to a temporary name and
 * renamed into place (a reader never sees half a record); files are made 0640 and nothing in the
 * folder is reached through a link. Only the newest kMaxFiles are kept.
 *
 * Not thread-safe: the fault history calls it from its writer thread only (and at start-up,
 * before that thread writes).
 */
#pragma once

#include <android-base/unique_fd.h>

#include <string>
#include <vector>

#include "FaultRecord.h"

namespace android {
namespace NimboManager {

class FaultStore {
  public:
    static constexpr size_t kMaxFiles = 16;
    // The folder, through the device root.
    static const char* const kFolder;  // "/data/vendor/nimbo/faults"

    // Reads every record of the folder, oldest first (at most kMaxFiles). A file that is not a
    // whole record of ours is skipped with one log line; leftovers of an interrupted write are
    // removed. A folder that cannot be opened reads as empty (logged once).
    std::vector<FaultRecord> load();

    // Writes |record| (replacing an older version of it) and removes the oldest files past
    // kMaxFiles. 0, or a negative errno; the caller decides what to log.
    int write(const FaultRecord& record);

  private:
    // The folder, made if missing, each part opened without following a link. -errno on failure.
    int openFolder();

    android::base::unique_fd mFolder;
};

}  // namespace NimboManager
}  // namespace android
