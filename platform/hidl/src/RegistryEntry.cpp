#include "RegistryEntry.h"

#include <android-base/parseint.h>
#include <android-base/strings.h>
#include <ctype.h>

#include <algorithm>
#include <limits>

#include "Connection.h"

namespace android {
namespace hardware {

bool isValidDescriptor(const std::string& d) {
    if (d.empty() || d.size() > 200 || d[0] == '.') return false;
    return std::all_of(d.begin(), d.end(), [](char c) {
        return isalnum(static_cast<unsigned char>(c)) || c == '.' || c == '@' || c == ':' ||
               c == '_';
    });
}

std::string formatRegistryEntry(const RegistryEntry& entry) {
    // A pid of 0 is none: the file then names none either.
    return (entry.pid != 0 ? "pid=" + std::to_string(entry.pid) + "\n" : std::string()) +
           "endpoint=" + entry.endpoint + "\nobject=" + std::to_string(entry.objectId) +
           "\ninterface=" + entry.interface + "\n";
}

namespace {

// ParseInt and ParseUint take a sign and leading blanks; a field of the file is digits only.
bool isDecimal(const std::string& text) {
    return !text.empty() && text.size() <= 20 &&
           std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

}  // namespace

bool parseRegistryEntry(const std::string& text, RegistryEntry* entry) {
    RegistryEntry parsed;
    bool haveEndpoint = false, haveObject = false;
    for (const std::string& line : android::base::Split(text, "\n")) {
        size_t eq = line.find('=');
        if (eq == std::string::npos) continue;
        const std::string key = line.substr(0, eq), value = line.substr(eq + 1);
        if (key == "pid") {
            if (!isDecimal(value) || !android::base::ParseInt(value, &parsed.pid, 1,
                                                              std::numeric_limits<pid_t>::max())) {
                return false;
            }
        } else if (key == "endpoint") {
            if (!isValidEndpoint(value)) return false;
            parsed.endpoint = value;
            haveEndpoint = true;
        } else if (key == "object") {
            if (!isDecimal(value) || !android::base::ParseUint(value, &parsed.objectId)) {
                return false;
            }
            haveObject = true;
        } else if (key == "interface") {
            if (!value.empty() && !isValidDescriptor(value)) return false;
            parsed.interface = value;
        }
    }
    if (!haveEndpoint || !haveObject) return false;
    *entry = std::move(parsed);
    return true;
}

}  // namespace hardware
}  // namespace android
