// A bounded queue of trace lines with many producers and one consumer. A producer reserves a
// slot with one atomic compare-and-swap and writes its line straight into it; no producer ever
// waits for another or for the consumer. A full queue drops the line and counts it. The
// consumer takes the lines in the order their slots were reserved, up to the first slot still
// being written.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include <atomic>
#include <memory>

namespace platform {
namespace trace_detail {

class TraceEventQueue {
  public:
    // The longest line a slot holds, its terminating zero included.
    static constexpr size_t kLineCapacity = 244;

    // |capacity|: the number of slots, a power of two.
    explicit TraceEventQueue(size_t capacity);

    // Reserves a slot and calls fill(char* line, size_t capacity), which writes the line and
    // returns its length. Returns false, without calling |fill|, when the queue is full. Sets
    // |wake| every half capacity of lines, when the consumer should be woken.
    template <typename Fill>
    bool push(Fill&& fill, bool* wake);

    // Consumer only: calls consume(const char* line, size_t length) for each line ready, in
    // order; returns how many.
    template <typename Consume>
    size_t drain(Consume&& consume);

    // Lines dropped since the last call.
    uint64_t takeDropped() { return mDropped.exchange(0, std::memory_order_relaxed); }

    TraceEventQueue(const TraceEventQueue&) = delete;
    TraceEventQueue& operator=(const TraceEventQueue&) = delete;

  private:
    struct Slot {
        // Equal to the slot's position while free, the position + 1 once its line is ready.
        std::atomic<uint64_t> sequence;
        uint32_t length;
        char line[kLineCapacity];
    };

    const size_t mCapacity;
    const std::unique_ptr<Slot[]> mSlots;
    alignas(64) std::atomic<uint64_t> mEnqueue{0};
    alignas(64) std::atomic<uint64_t> mDropped{0};
    alignas(64) uint64_t mDequeue = 0;  // consumer only
};

template <typename Fill>
bool TraceEventQueue::push(Fill&& fill, bool* wake) {
    uint64_t position = mEnqueue.load(std::memory_order_relaxed);
    Slot* slot;
    for (;;) {
        slot = &mSlots[position & (mCapacity - 1)];
        const uint64_t sequence = slot->sequence.load(std::memory_order_acquire);
        const int64_t lag = static_cast<int64_t>(sequence - position);
        if (lag == 0) {
            if (mEnqueue.compare_exchange_weak(position, position + 1, std::memory_order_relaxed)) {
                break;
            }
        } else if (lag < 0) {
            mDropped.fetch_add(1, std::memory_order_relaxed);
            return false;
        } else {
            position = mEnqueue.load(std::memory_order_relaxed);
        }
    }
    slot->length = static_cast<uint32_t>(fill(slot->line, kLineCapacity));
    slot->sequence.store(position + 1, std::memory_order_release);
    *wake = (position + 1) % (mCapacity / 2) == 0;
    return true;
}

template <typename Consume>
size_t TraceEventQueue::drain(Consume&& consume) {
    size_t taken = 0;
    for (;;) {
        Slot& slot = mSlots[mDequeue & (mCapacity - 1)];
        if (slot.sequence.load(std::memory_order_acquire) != mDequeue + 1) return taken;
        consume(static_cast<const char*>(slot.line), static_cast<size_t>(slot.length));
        slot.sequence.store(mDequeue + mCapacity, std::memory_order_release);
        ++mDequeue;
        ++taken;
    }
}

}  // namespace trace_detail
}  // namespace platform
