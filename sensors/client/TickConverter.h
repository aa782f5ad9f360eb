/*
 * Sensor-core timestamps in seconds: ticks of the processor's system counter over its frequency,
 * which a source reads once, at the first conversion. Inside the library only (hidden, so it is
 * not part of libsnsclient's interface); its tests make converters of their own over a frequency
 * they choose.
 */
#pragma once

#include <stdint.h>

#include <atomic>

namespace ssc {

class __attribute__((visibility("hidden"))) TickConverter {
  public:
    using FrequencySource = uint64_t (*)();

    explicit constexpr TickConverter(FrequencySource source) : mSource(source) {}

    // |ticks| in seconds, or -1.0 when the frequency reads as zero.
    double toSeconds(uint64_t ticks) {
        uint64_t hz = mHz.load(std::memory_order_relaxed);
        if (hz == kNotRead) {
            hz = mSource();
            mHz.store(hz, std::memory_order_relaxed);
        }
        if (hz == 0) return -1.0;
        return static_cast<double>(ticks) / static_cast<double>(hz);
    }

    TickConverter(const TickConverter&) = delete;
    TickConverter& operator=(const TickConverter&) = delete;

  private:
    // No counter runs at 1 Hz; a source that says so is merely read again.
    static constexpr uint64_t kNotRead = 1;

    const FrequencySource mSource;
    // Relaxed: a reader on another thread must see a whole value, and any reading is the same.
    std::atomic<uint64_t> mHz{kNotRead};
};

}  // namespace ssc
