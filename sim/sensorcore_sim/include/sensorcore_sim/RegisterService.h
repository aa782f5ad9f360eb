/*
 * The registers of the simulated physical sensor chips: each physical sensor has a file of 256
 * one-byte registers, at first holding their own address (register 0xd0 reads 0xd0). A register
 * request (message id 600, an snsregrw_request) reads or writes them and is answered with a
 * register event (1100). Faults: a chosen status instead of the transfer, and error events (130)
 * before the answer or instead of it.
 */
#pragma once

#include <android-base/thread_annotations.h>

#include <array>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "sensorcore_sim/Simulator.h"
#include "sim_common/ControlResult.h"

namespace sensorcore_sim {

class RegisterService {
  public:
    static constexpr uint32_t kRequestId = 600;
    static constexpr uint32_t kEventId = 1100;
    static constexpr uint32_t kErrorEventId = 130;
    static constexpr size_t kMaxWrite = 32;

    // Serves register requests of |simulator|, which must outlive this object.
    explicit RegisterService(Simulator* simulator);
    RegisterService(const RegisterService&) = delete;
    RegisterService& operator=(const RegisterService&) = delete;

    // Answers the next requests with |status| (1 to 3, or any number) instead of doing the
    // transfer; nullopt goes back to normal.
    void setStatusFault(std::optional<int32_t> status);
    // Sends an error event with |error| before each register event, or, with |only|, instead of
    // it (the request then stays unanswered); nullopt stops it.
    void setErrorFault(std::optional<int32_t> error, bool only = false);
    // The registers of |suid|: its current file, or the initial one if never written.
    std::array<uint8_t, 256> registers(const Suid& suid) const;

    // The control commands of this service, which kControlHelp lists.
    sim_common::ControlResult control(const std::vector<std::string>& words, std::string* reply);
    static const char* const kControlHelp;

  private:
    bool handle(const Request& request, Reply* reply);
    std::array<uint8_t, 256>& fileOf(const Suid& suid) REQUIRES(mLock);

    Simulator* const mSimulator;
    mutable std::mutex mLock;
    std::map<std::pair<uint64_t, uint64_t>, std::array<uint8_t, 256>> mFiles GUARDED_BY(mLock);
    std::optional<int32_t> mStatusFault GUARDED_BY(mLock);
    std::optional<int32_t> mErrorFault GUARDED_BY(mLock);
    bool mErrorOnly GUARDED_BY(mLock) = false;
};

}  // namespace sensorcore_sim
