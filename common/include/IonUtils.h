// Shared-memory (ION) helpers of the coprocessor group: a buffer descriptor re-shared for another
// owner, and a buffer mapped into this process. One ION client serves the whole process; it is
// opened on first need and kept for the life of the process.
#pragma once

namespace vellumix_common {

// A new descriptor of the ION buffer |fd|, owned by the caller, or -1.
int convertIonBufferFd(int fd);

// Maps |size| bytes of the ION buffer |fd| writable and shared; the mapping's descriptor goes to
// |*mapFd| (the caller closes it after unmapping). Null on failure, or when |mapFd| is null.
unsigned char* mapIonBuffer(int fd, unsigned long size, int* mapFd);

}  // namespace vellumix_common
