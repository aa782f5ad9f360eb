/*
 * The driver's side of the host device-node protocol (kdev/HostWire.h), for simulated drivers:
 * one request in, one reply out, each possibly with a descriptor passed beside it.
 */
#pragma once

#include <android-base/unique_fd.h>
#include <stddef.h>
#include <stdint.h>

#include <functional>
#include <memory>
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

// In-process service. A simulated driver running in its callers' process may serve a descriptor's
// requests on the calling thread, as a kernel driver serves an ioctl in its caller's context,
// rather than on its own thread at the far end of the socket. It publishes a LocalEndpoint for the
// connection and puts token() in its reply to the open; kdev in the same process then calls the
// endpoint directly for that descriptor, one request at a time, and takes the socket for the
// requests the endpoint declines (|serve| returns false: those that pass descriptors, say) and
// once it is withdrawn. A token from another process names nothing here.
using LocalServe =
        std::function<bool(const wire::Request& request, const uint8_t* input, uint32_t inputSize,
                           wire::Reply* reply, std::vector<uint8_t>* output)>;

struct LocalState;

class LocalEndpoint {
  public:
    explicit LocalEndpoint(LocalServe serve);
    // Withdraws the endpoint; returns once no call is in progress.
    ~LocalEndpoint();
    // The bytes of the open reply that name this endpoint.
    std::vector<uint8_t> token() const;

    LocalEndpoint(const LocalEndpoint&) = delete;
    LocalEndpoint& operator=(const LocalEndpoint&) = delete;

  private:
    std::shared_ptr<LocalState> mState;
};

// kdev's side: the endpoint the open reply's |data| names, when it is one of this process; null
// otherwise.
std::shared_ptr<LocalState> FindLocal(const std::vector<uint8_t>& data);
// Has |local| serve |request| on this thread. False when it is withdrawn or declines it.
bool CallLocal(LocalState& local, const wire::Request& request, const uint8_t* input,
               uint32_t inputSize, wire::Reply* reply, std::vector<uint8_t>* output);

}  // namespace kdev::driver
