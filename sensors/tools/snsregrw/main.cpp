// snsregrw: reads or writes registers of a physical sensor chip through the sensor core. Finds the
// sensor by data type, sends it one register request and prints the answer. The exit status is 0
// in every case; what went wrong is printed.

#include <libssc/ssc_connection.h>
#include <libssc/suid_lookup.h>

#include <chrono>
#include <condition_variable>
#include <exception>
#include <iostream>
#include <mutex>
#include <stdexcept>
#include <string>
#include <vector>

#include "RegisterCommand.h"
#include "RegisterExchange.h"
#include "platform/ProcessLogging.h"

namespace {

using namespace std::chrono_literals;

// Bounds on the two waits for the sensor core: the lookup's answer and the register event.
constexpr auto kLookupTimeout = 5s;
constexpr auto kEventTimeout = 5s;

class RegisterTool {
  public:
    explicit RegisterTool(snsregrw::RegisterCommand command) : mCommand(std::move(command)) {}

    void Run() {
        suid_lookup lookup(
                [this](const std::string& datatype, const std::vector<sensor_uid>& suids) {
                    OnLookup(datatype, suids);
                });
        std::unique_lock<std::mutex> lock(mMainLock);
        lookup.request_suid(mCommand.sensor, false);
        if (!mMainChanged.wait_for(lock, kLookupTimeout, [this] { return mFinished; })) {
            // A late answer must not start a request any more.
            mFinished = true;
            std::cerr << "no answer from the sensor core's SUID lookup within "
                      << kLookupTimeout.count() << " s, giving up" << std::endl;
        }
    }

  private:
    // Runs on a thread of the lookup, holding the main lock for the whole exchange.
    void OnLookup(const std::string& datatype, const std::vector<sensor_uid>& suids) {
        std::lock_guard<std::mutex> lock(mMainLock);
        if (mFinished) return;
        std::cout << " suid_cb: datatype = " << datatype << ", suids.size() = " << suids.size()
                  << std::endl;
        if (suids.empty()) {
            std::cerr << "no matching sensor running on SSC" << std::endl;
        } else {
            std::cout << snsregrw::SuidLine(datatype, suids.front()) << std::flush;
            try {
                Exchange(suids.front());
            } catch (const std::exception& e) {
                std::cerr << e.what() << std::endl;
            }
        }
        mFinished = true;
        mMainChanged.notify_all();
    }

    void Exchange(const sensor_uid& suid) {
        ssc_connection connection(
                [this](const uint8_t* data, size_t size) {
                    std::lock_guard<std::mutex> lock(mEventLock);
                    if (mAnswered) return;
                    if (snsregrw::PrintEvent(mCommand, data, size, std::cout, std::cerr)) {
                        mAnswered = true;
                        mEventChanged.notify_all();
                    }
                },
                [this] {
                    std::lock_guard<std::mutex> lock(mEventLock);
                    mServiceLost = true;
                    mEventChanged.notify_all();
                });
        // Released before the connection goes: its destruction waits for a running callback.
        std::unique_lock<std::mutex> lock(mEventLock);
        connection.send_request(snsregrw::BuildRequest(mCommand, suid), true);
        const bool ended = mEventChanged.wait_for(lock, kEventTimeout,
                                                  [this] { return mAnswered || mServiceLost; });
        if (mAnswered) return;
        // A late event must not be printed any more.
        mAnswered = true;
        // One write each: the platform library may be logging the same loss at the same time.
        if (ended) {
            std::cerr << "sensor core service lost while waiting for the register event, giving "
                         "up\n"
                      << std::flush;
        } else {
            std::cerr << "no register event from the sensor within " +
                                 std::to_string(kEventTimeout.count()) + " s, giving up\n"
                      << std::flush;
        }
    }

    const snsregrw::RegisterCommand mCommand;
    std::mutex mMainLock;
    std::condition_variable mMainChanged;
    bool mFinished = false;  // guarded by mMainLock
    std::mutex mEventLock;
    std::condition_variable mEventChanged;
    bool mAnswered = false;     // guarded by mEventLock
    bool mServiceLost = false;  // guarded by mEventLock
};

}  // namespace

int main(int argc, char** argv) {
    platform::SetUpProcessLogging(argv[0]);
    const std::string program = argc > 0 ? argv[0] : "snsregrw";
    try {
        if (argc > 1 && (std::string(argv[1]) == "--help" || std::string(argv[1]) == "-h")) {
            snsregrw::PrintUsage(std::cout, program);
            return 0;
        }
        const snsregrw::RegisterCommand command = snsregrw::ParseCommand(argc, argv, std::cout);
        std::cout << snsregrw::Announcement(command) << std::flush;
        RegisterTool(command).Run();
    } catch (const std::exception& e) {
        std::cerr << e.what() << std::endl;
        snsregrw::PrintUsage(std::cout, program);
    } catch (...) {
        std::cerr << "unknown error" << std::endl;
    }
    return 0;
}
