// What the runtime's tests read of its internals and nothing else does: the counts kept apart from
// the classes' own interface, reached as a friend.
#pragma once

#include <stddef.h>

#include "DumpWriter.h"
#include "ProcessState.h"

namespace android {
namespace hardware {

class RuntimeTestAccess {
  public:
    // Objects this process exports and no one has released yet.
    static size_t exportedObjectCount() { return ProcessState::self()->exportedObjectCount(); }
    // Dumps handed to the event loop and not finished yet.
    static size_t pendingDumps() { return DumpWriter::self()->pending(); }
};

}  // namespace hardware
}  // namespace android
