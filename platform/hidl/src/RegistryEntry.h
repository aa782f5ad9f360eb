/*
 * One registration in the service registry: the file <descriptor>/<instance> under the registry
 * folder, lines "key=value" as the registering process writes them. Any process that can write
 * the folder can write such a file, so it is read as outside input.
 */
#pragma once

#include <stddef.h>
#include <stdint.h>
#include <sys/types.h>

#include <string>

namespace android {
namespace hardware {

// A registration's file is a few lines; a longer one is not read.
constexpr size_t kMaxRegistryFileSize = 4096;

struct RegistryEntry {
    pid_t pid = 0;  // 0 when the file names none
    std::string endpoint;
    uint64_t objectId = 0;
    std::string interface;  // the most derived descriptor of the object, or empty
};

bool isValidDescriptor(const std::string& descriptor);

// The file's text for |entry|, without a pid line when it names none (0).
std::string formatRegistryEntry(const RegistryEntry& entry);

// Reads a file's text into |entry|. False unless it names a valid endpoint and an object, and
// every number and name it holds is well formed: a pid is a positive decimal that fits a pid_t,
// an object a decimal that fits 64 bits, an interface a valid descriptor. Unknown keys and lines
// without "=" are skipped; of a repeated key the last counts.
bool parseRegistryEntry(const std::string& text, RegistryEntry* entry);

}  // namespace hardware
}  // namespace android
