#include "SensorWait.h"

namespace snswait {

const std::vector<std::pair<std::string, size_t>>& StandardSet() {
    static const std::vector<std::pair<std::string, size_t>> kSet = {
            {"accel", 1},
            {"accel_cal", 1},
            {"ambient_light", 2},
            {"camera_vsync", 3},
            {"olvane_raw", 1},
            {"gyro", 1},
            {"gyro_cal", 1},
            {"mag", 1},
            {"mag_cal", 1},
            {"pressure", 1},
            {"proximity", 2},
            {"resampler", 1},
            {"sensor_temperature", 3},
    };
    return kSet;
}

std::unordered_map<std::string, size_t> WantedFor(const std::string& argument) {
    if (argument == kAllC18) {
        return {StandardSet().begin(), StandardSet().end()};
    }
    return {{argument, 1}};
}

void PrintUsage(std::ostream& out, const std::string& program) {
    out << " --\n usage:\n   " << program
        << " <sensor>\n"
           "   return value:\n"
           "     returns 0 if specified sensor is available, -1 if encountered error.\n"
           "   example:\n"
           "     to wait for accelerometer to come up:\n"
           "     > "
        << program
        << " accel\n"
           "     to wait for all C18 (Corvo 3) sensors to come up:\n"
           "     > "
        << program
        << " all-c18\n"
           "   list of valid <sensor> field:\n"
           "     \"accel\" or \"gyro\" for IMU\n"
           "     \"mag\" for geomagnetometer\n"
           "     \"pressure\" for barometer\n"
           "     \"ambient_light\" or \"proximity\" for ALS\n"
           "     \"olvane_raw\" for edge-sense\n"
           "     \"all-c18\" for all Corvo 18 sensors\n"
        << std::endl;
}

void SensorWait::OnAnswer(const std::string& datatype, const std::vector<sensor_uid>& suids) {
    if (suids.empty()) return;
    std::lock_guard<std::mutex> lock(found_lock);
    found[datatype] = suids;
    found_changed.notify_all();
}

bool SensorWait::Satisfied(const std::string& datatype, size_t count) const {
    auto it = found.find(datatype);
    return it != found.end() && it->second.size() >= count;
}

bool SensorWait::AllSatisfied() const {
    for (const auto& [datatype, count] : wanted) {
        if (!Satisfied(datatype, count)) return false;
    }
    return true;
}

void SensorWait::OnFailure(std::exception_ptr error) {
    std::lock_guard<std::mutex> lock(found_lock);
    if (failure == nullptr) failure = error;
    found_changed.notify_all();
}

void SensorWait::Wake() {
    std::lock_guard<std::mutex> lock(found_lock);
    found_changed.notify_all();
}

int SensorWait::Run(const std::function<void(const std::vector<std::string>&)>& ask,
                    const std::atomic<int>& stop_signal, std::ostream& err,
                    std::chrono::milliseconds pass_time) {
    std::unique_lock<std::mutex> lock(found_lock);
    android::base::ScopedLockAssertion locked(found_lock);
    while (stop_signal == 0 && failure == nullptr) {
        std::vector<std::string> missing;
        for (const auto& [datatype, count] : wanted) {
            if (!Satisfied(datatype, count)) missing.push_back(datatype);
        }
        if (!missing.empty()) {
            // Handed over without the lock: answers may come back before ask() returns.
            lock.unlock();
            ask(missing);
            lock.lock();
        }
        const auto deadline = std::chrono::steady_clock::now() + pass_time;
        found_changed.wait_until(lock, deadline, [&]() REQUIRES(found_lock) {
            return AllSatisfied() || failure != nullptr || stop_signal != 0;
        });
        if (AllSatisfied()) return 0;
    }
    if (stop_signal != 0) {
        lock.unlock();
        err << "signal [" << stop_signal << "] received, exiting program" << std::endl;
        return -1;
    }
    std::rethrow_exception(failure);
}

}  // namespace snswait
