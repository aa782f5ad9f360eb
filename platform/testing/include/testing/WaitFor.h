#pragma once

#include <chrono>
#include <functional>
#include <thread>

namespace testing_support {

// Polls |condition| every |interval| until it holds or |timeout| passes; returns the last result.
// Tests use this instead of sleeping for a fixed time.
inline bool WaitFor(const std::function<bool()>& condition,
                    std::chrono::milliseconds timeout = std::chrono::seconds(10),
                    std::chrono::microseconds interval = std::chrono::milliseconds(2)) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (!condition()) {
        if (std::chrono::steady_clock::now() >= deadline) return condition();
        std::this_thread::sleep_for(interval);
    }
    return true;
}

}  // namespace testing_support
