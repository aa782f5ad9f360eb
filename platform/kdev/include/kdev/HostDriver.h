/*
 * The driver's side of the host device-node protocol (kdev/HostWire.h), for simulated drivers:
 * one request in, one reply out, each possibly with a descriptor passed beside it.
 */
#pragma once

#include <android-base/unique_fd.h>
#include <stddef.h>
#include <stdint.h>

#include <vector>

#include "kdev/HostWire.h"

namespace kdev::driver {

// Receives one request into |request| and |input|; a descriptor the caller passed along lands in
// |passed| (or is closed when |passed| is null). Returns false when the caller has gone.
bool ReceiveRequest(int fd, wire::Request* request, std::vector<uint8_t>* input,
                    android::base::unique_fd* passed);

// Sends a reply (or notification) of |kind| with |size| output bytes, and |passFd| beside it when
// it is not negative. |flags| are send's (MSG_DONTWAIT for a notification that must not wait); a
// reply with a descriptor takes none (-EINVAL otherwise). 0 or a negative errno.
int SendReply(int fd, uint32_t kind, int result, uint64_t changeCount, const void* data,
              size_t size, int flags, int passFd = -1);

}  // namespace kdev::driver
