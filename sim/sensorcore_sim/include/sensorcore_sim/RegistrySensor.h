/*
 * The simulated registry sensor (data type "registry"): named groups of named, versioned items,
 * one file per group under the registry directory of the device root, in the text form of
 * sns_registry_data. It serves read requests (512, answered by a read event, 514) and write
 * requests (513, answered by a write event, 768) addressed to the registry sensor's SUID.
 *
 * Group names come from clients and name files: a name (its trailing zero bytes dropped) must be
 * 1 to 200 characters without "/" or zero bytes and must not start with "."; any other name is
 * refused (a read is answered with result 4 and no event, a write with a failed write event).
 */
#pragma once

#include <android-base/thread_annotations.h>

#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "sensorcore_sim/Simulator.h"
#include "sim_common/ControlResult.h"
#include "sns_registry.pb.h"

namespace sensorcore_sim {

inline constexpr const char* kRegistryDir = "/mnt/vendor/persist/sensors/registry/registry/";

class RegistrySensor {
  public:
    // How the registry misbehaves, until told otherwise.
    enum class Fault {
        kNone,
        kMalformedEvent,    // reads and writes are answered by an event that does not parse
        kWriteUnconfirmed,  // writes take effect but are never answered
        kWriteLost,         // writes neither take effect nor are answered
        kWriteFailed,       // writes are refused with a failed write event
        kOtherGroupFirst,   // a read is answered by a read event for another group first
    };

    // Registers the registry's handlers with |simulator|, which must outlive it.
    explicit RegistrySensor(Simulator* simulator);
    RegistrySensor(const RegistrySensor&) = delete;
    RegistrySensor& operator=(const RegistrySensor&) = delete;

    void setFault(Fault fault);
    Fault fault() const;
    // The status of the write event that answers a refused write (1 at first; any number).
    void setFailedWriteStatus(int32_t status);
    // The stored group |name|, or nothing when it was never written or is unreadable (a file that
    // does not parse, or holds a group nested deeper than a read event can carry).
    std::optional<sns_registry_data> group(const std::string& name) const;
    // The file of group |name| (trailing zero bytes dropped) under the device root, or nothing
    // when the name is refused.
    static std::optional<std::string> GroupFile(const std::string& name);

    // The control command "registry-fault NAME".
    sim_common::ControlResult control(const std::vector<std::string>& words, std::string* reply);

  private:
    bool addressedToRegistry(const Request& request) const;
    bool read(const Request& request, Reply* reply);
    bool write(const Request& request, Reply* reply);
    bool store(const std::string& file, const sns_registry_data& data);

    Simulator* const mSimulator;
    mutable std::mutex mLock;
    Fault mFault GUARDED_BY(mLock) = Fault::kNone;
    int32_t mFailedWriteStatus GUARDED_BY(mLock) = SNS_REGISTRY_WRITE_STATUS_ERROR_OTHER;
};

}  // namespace sensorcore_sim
