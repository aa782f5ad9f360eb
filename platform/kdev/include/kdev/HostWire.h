/*
 * The host's device-node protocol, spoken between kdev (the caller's side) and a simulated
 * driver listening on a SOCK_SEQPACKET Unix-domain socket at the node's path. One packet per
 * request, reply or notification; requests on one descriptor are answered in order.
 *
 *   caller -> driver:  Request, followed by |length| bytes of input for kIoctl with an input
 *                      argument.
 *   driver -> caller:  Reply (result and output bytes), or Notify when an attribute changed.
 *
 * Every reply and notification carries the node's change counter; an attribute polls as changed
 * while the newest counter seen differs from the one returned by the last open or read.
 *
 * A descriptor travels beside its packet (at most one per packet), sent and received with
 * libbase's android-base/cmsg.h: a packet that does not fit its reader's buffer, or that carries
 * more than one descriptor, is refused as a whole.
 */
#pragma once

#include <stdint.h>

namespace kdev::wire {

inline constexpr uint32_t kMaxData = 4096;

enum Op : uint32_t {
    kOpOpen = 1,   // |arg| = open flags
    kOpIoctl = 2,  // |request|, |arg| (a value, or unused), input bytes for input requests
    kOpRead = 3,   // |offset|, |length| bytes wanted
};

enum Kind : uint32_t {
    kKindReply = 0x52,
    kKindNotify = 0x4e,
};

struct Request {
    uint32_t op;
    uint32_t length;
    uint64_t request;
    uint64_t arg;
    int64_t offset;
};

struct Reply {
    uint32_t kind;
    int32_t result;  // >= 0, or -errno
    uint64_t changeCount;
    uint32_t length;  // output bytes following the header
    uint32_t reserved;
};

}  // namespace kdev::wire
