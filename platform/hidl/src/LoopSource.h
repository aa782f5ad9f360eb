/*
 * A source of the runtime's event loop: what it is (the listener, a connection a peer made, a
 * death watch, a holder's pidfd, a custom source served on a binder thread, or one of the loop's
 * own, whose callback runs on the polling thread), the descriptor it owns, and the loop's
 * bookkeeping of it (its generation, how it is armed, whether it is being served).
 */
#pragma once

#include <android-base/unique_fd.h>
#include <sys/types.h>
#include <utils/RefBase.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>

#include "Connection.h"
#include "IncomingBudget.h"
#include "RemoteProcess.h"

namespace android {
namespace hardware {

// What a source of the loop's own waits for next: EPOLLIN and/or EPOLLOUT (errors and hang-ups
// come unasked), until |deadline|. No events: the source is removed, its descriptor closed, and
// then |onRemoved| (when set) runs on the loop.
struct LoopWait {
    uint32_t events = 0;
    std::chrono::steady_clock::time_point deadline = std::chrono::steady_clock::time_point::max();
    std::function<void()> onRemoved;
};

// Called on the polling thread with the events that came (0 when the deadline passed first),
// without any lock of the loop held. It must never wait on a peer: it writes or reads what the
// descriptor takes now and returns what to wait for next.
using LoopCallback = std::function<LoopWait(int fd, uint32_t events)>;

enum class SourceType { kListen, kConnection, kWatch, kCustom, kHolder, kLoop };

// An accepted connection: its bytes are gathered by the polling thread, and a binder thread gets
// only whole messages.
struct IncomingConnection {
    MessageReader reader;
    pid_t peer = 0;
    // A reply the peer has not taken yet; the connection is not read until it has.
    std::unique_ptr<PendingMessage> reply;
    // While a message or a reply is part way, a peer that makes no progress until then is
    // dropped.
    std::chrono::steady_clock::time_point deadline;
    bool ended = false;  // end of stream came after whole messages still to serve
    // What the budget counts for this connection: what the reader holds and the message a binder
    // thread has been handed and not finished yet.
    IncomingBudget::Usage held;
    IncomingBudget::Usage inFlight;
};

struct LoopSource {
    SourceType type;
    android::base::unique_fd owned;
    sp<RemoteProcess> remote;
    std::function<void()> handler;
    bool busy = false;
    std::unique_ptr<IncomingConnection> incoming{};  // kConnection
    pid_t pid = 0;                                   // kHolder: the process whose end it reports
    uint32_t generation = 0;                         // tells its events from those of an earlier fd
    // The events it is armed for in epoll; 0 once a one-shot arming has fired.
    uint32_t armed = 0;
    // kLoop: its callback, what it waits for, and whether its deadline is among the loop's timers.
    LoopCallback callback{};
    LoopWait wait{};
    bool timerPending = false;
};

}  // namespace hardware
}  // namespace android
