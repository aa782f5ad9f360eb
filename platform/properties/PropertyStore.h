#pragma once

#include <functional>
#include <optional>
#include <string>

namespace platform {

// The store behind the property calls: one file per property in a folder under the device root.
// A value is replaced by renaming a fully written file over the old one, so a reader in any
// process sees the old value or the new one, never part of either.
class PropertyStore {
  public:
    // The folder, as a path on the device.
    static constexpr const char* kDevicePath = "/dev/__properties__";

    // Why a set was refused, or kOk.
    enum class SetResult { kOk, kBadName, kValueTooLong, kIoError };

    static bool IsValidName(const std::string& name);

    // The stored value, or nullopt when the property is unset.
    static std::optional<std::string> Get(const std::string& name);
    static SetResult Set(const std::string& name, const std::string& value);
    // Calls |fn| for every property, in name order.
    static void List(const std::function<void(const std::string&, const std::string&)>& fn);
    static const char* Describe(SetResult result);
};

}  // namespace platform
