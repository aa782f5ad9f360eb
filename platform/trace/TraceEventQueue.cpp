#include "TraceEventQueue.h"

namespace platform {
namespace trace_detail {

TraceEventQueue::TraceEventQueue(size_t capacity)
    : mCapacity(capacity), mSlots(new Slot[capacity]) {
    for (size_t i = 0; i < capacity; ++i) {
        mSlots[i].sequence.store(i, std::memory_order_relaxed);
        mSlots[i].length = 0;
    }
}

}  // namespace trace_detail
}  // namespace platform
