// What snswait waits for and how: the wanted sensor counts, the answers found so far, and the
// passes that ask again for the types still missing.
#pragma once

#include <android-base/thread_annotations.h>
#include <libssc/sensor_uid.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <exception>
#include <functional>
#include <mutex>
#include <ostream>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

namespace snswait {

// The keyword that stands for every sensor of the phone's standard set.
inline constexpr char kAllC18[] = "all-c18";
// How long one pass waits for answers before asking again.
inline constexpr std::chrono::milliseconds kPassTime{200};

// The standard set as (data type, number of sensors required), in its documented order.
const std::vector<std::pair<std::string, size_t>>& StandardSet();

// The wanted counts for the command-line argument: the standard set for "all-c18", else the
// argument with a count of 1.
std::unordered_map<std::string, size_t> WantedFor(const std::string& argument);

// Writes the usage text for |program| (as invoked).
void PrintUsage(std::ostream& out, const std::string& program);

class SensorWait {
  public:
    explicit SensorWait(std::unordered_map<std::string, size_t> wanted)
        : wanted(std::move(wanted)) {}
    SensorWait(const SensorWait&) = delete;
    SensorWait& operator=(const SensorWait&) = delete;

    // The lookup's answer callback: an empty list is ignored, any other replaces what was found
    // for |datatype|. Called on a thread of the lookup library.
    void OnAnswer(const std::string& datatype, const std::vector<sensor_uid>& suids);

    // The lookup failed (for example, the sensor core's service is not there): Run ends by
    // throwing |error|. Called on the lookup's thread.
    void OnFailure(std::exception_ptr error);

    // Ends the current pass's wait at once, so that a stop signal set before the call is seen
    // without waiting the pass out. Not for a signal handler (it takes a lock).
    void Wake();

    // Passes until every wanted type is satisfied (returns 0), |stop_signal| is set (writes the
    // signal line to |err| and returns -1), or the lookup failed (throws its error). Each pass
    // hands |ask| the types still missing, if any, then waits up to |pass_time| for the answers.
    // |ask| must not block: the lookup's own calls wait seconds for the sensor core, so they are
    // made on a thread of their own (LookupThread), and a stop is seen within one pass, at once
    // when Wake follows it.
    int Run(const std::function<void(const std::vector<std::string>&)>& ask,
            const std::atomic<int>& stop_signal, std::ostream& err,
            std::chrono::milliseconds pass_time = kPassTime);

  private:
    bool Satisfied(const std::string& datatype, size_t count) const REQUIRES(found_lock);
    bool AllSatisfied() const REQUIRES(found_lock);

    // Written only before the lookup exists, read-only afterwards.
    const std::unordered_map<std::string, size_t> wanted;
    std::mutex found_lock;
    std::condition_variable found_changed;
    std::unordered_map<std::string, std::vector<sensor_uid>> found GUARDED_BY(found_lock);
    std::exception_ptr failure GUARDED_BY(found_lock);
};

}  // namespace snswait
