// Helpers shared by the thermal classes for the small sysfs files they read.
#pragma once

#include <errno.h>
#include <limits.h>
#include <stdio.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <string>

namespace android {
namespace NimboManager {
namespace sysfs {

// Paths are formatted into a buffer of this size; a longer path is cut to its first 99 bytes.
constexpr size_t kPathBufferSize = 100;

template <typename... Args>
std::string formatPath(const char* format, Args... args) {
    char buffer[kPathBufferSize];
    // Cutting is intended; only an output error leaves no path at all.
    if (snprintf(buffer, sizeof(buffer), format, args...) < 0) return std::string();
    return buffer;
}

// Reads at most |maxBytes| (below 32) from the start of |fd|. Returns the number of bytes read
// (0 for none, -1 with errno set on error) and, when at least one was read, stores the decimal
// integer they begin with in |value|, held within the range of an int: a reading of more digits
// than an int holds is the nearest int, not what is left of it after a cut.
inline ssize_t readLeadingInt(int fd, size_t maxBytes, int* value) {
    char buffer[33] = {};
    if (maxBytes > 32) maxBytes = 32;
    if (lseek(fd, 0, SEEK_SET) < 0) return -1;
    ssize_t n = TEMP_FAILURE_RETRY(read(fd, buffer, maxBytes));
    if (n > 0) {
        const int savedErrno = errno;
        const long parsed = strtol(buffer, nullptr, 10);  // LONG_MIN or LONG_MAX past its range
        errno = savedErrno;
        *value = static_cast<int>(std::clamp<long>(parsed, INT_MIN, INT_MAX));
    }
    return n;
}

}  // namespace sysfs
}  // namespace NimboManager
}  // namespace android
