/*
 * Reading a file from a folder other processes can write (the property store, the service
 * registry): what lies there may be a pipe, whose open and read would wait for a writer, a
 * folder, a device, or a file of any size.
 */
#pragma once

#include <stddef.h>

#include <string>

namespace platform {

// Reads at most |maxBytes| of the regular file |path| into |*content| (the rest of a longer file
// is not read), never waiting. False when it cannot be opened, is not a regular file (a link to
// one is followed), or a read fails.
bool ReadRegularFileNoWait(const std::string& path, size_t maxBytes, std::string* content);

}  // namespace platform
