/*
 * Times the calls of one client while another misbehaves. The calls run one after another on a
 * thread of their own, so a call that never returns fails the test instead of hanging it.
 */
#pragma once

#include <stdio.h>
#include <testing/WaitFor.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace hidl_testing {

struct CallTimes {
    std::vector<std::chrono::microseconds> each;  // in the order made
    bool finished = false;                        // every call returned within the limit

    std::chrono::microseconds median() const {
        if (each.empty()) return std::chrono::microseconds::max();
        std::vector<std::chrono::microseconds> sorted = each;
        std::sort(sorted.begin(), sorted.end());
        return sorted[sorted.size() / 2];
    }
    std::chrono::microseconds slowest() const {
        return each.empty() ? std::chrono::microseconds::max()
                            : *std::max_element(each.begin(), each.end());
    }
    std::string summary() const {
        auto ms = [](std::chrono::microseconds d) {
            char text[32];
            snprintf(text, sizeof(text), "%.1f", d.count() / 1000.0);
            return std::string(text);
        };
        return std::to_string(each.size()) + " calls" + (finished ? "" : " (not all returned)") +
               (each.empty()
                        ? ""
                        : ", median " + ms(median()) + " ms, slowest " + ms(slowest()) + " ms");
    }
};

// Makes |count| calls of |call| one after another and times each; waits for them at most
// |limit|. A call still running then is left behind.
inline CallTimes TimeCalls(std::function<void()> call, int count, std::chrono::milliseconds limit) {
    struct Shared {
        std::mutex lock;
        CallTimes times;
        std::atomic<bool> done{false};
    };
    auto shared = std::make_shared<Shared>();
    std::thread([call = std::move(call), count, shared] {
        for (int i = 0; i < count; ++i) {
            const auto start = std::chrono::steady_clock::now();
            call();
            const auto took = std::chrono::duration_cast<std::chrono::microseconds>(
                    std::chrono::steady_clock::now() - start);
            std::lock_guard<std::mutex> lock(shared->lock);
            shared->times.each.push_back(took);
        }
        shared->done = true;
    }).detach();
    const bool finished = testing_support::WaitFor([&] { return shared->done.load(); }, limit);
    std::lock_guard<std::mutex> lock(shared->lock);
    CallTimes times = shared->times;
    times.finished = finished;
    return times;
}

}  // namespace hidl_testing
