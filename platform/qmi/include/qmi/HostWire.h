/*
 * The host's QMI transport between the client library and a service (a simulator). A service
 * instance listens on a SOCK_SEQPACKET Unix-domain socket at ServicePath(service id, instance)
 * under the device root; each connection is one client. Each packet is one message: a Header and
 * the encoded TLVs. A request carries a transaction number that its response repeats.
 */
#pragma once

#include <stddef.h>
#include <stdint.h>
#include <sys/types.h>

#include <string>

namespace qmi_host {

enum Kind : uint32_t {
    kKindRequest = 0,
    kKindResponse = 1,
    kKindIndication = 2,
};

struct Header {
    uint32_t kind;
    uint32_t transaction;
    uint32_t messageId;
    uint32_t length;  // bytes of encoded TLVs after the header
};

// The largest packet either side sends or accepts.
inline constexpr size_t kMaxMessage = 64 * 1024;

// "/dev/qmi/service-<id>.<instance>" resolved against the device root.
std::string ServicePath(uint32_t serviceId, uint32_t instance);

// Connects to the service socket; returns the descriptor or a negative errno.
int ConnectService(uint32_t serviceId, uint32_t instance);

// Sends one packet, waiting at most |timeoutMs| for room. Returns 0 or a negative errno
// (-ETIMEDOUT when the peer does not read).
int SendPacket(int fd, const Header& header, const void* payload, int timeoutMs);

}  // namespace qmi_host
