#pragma once

#include <android-base/thread_annotations.h>
#include <stddef.h>

#include <condition_variable>
#include <map>
#include <mutex>
#include <vector>

#include "nimbo_sim/ChannelLink.h"

namespace nimbo_sim {

// Where a channel's answers and unprompted messages go: the newest connection open on it, or
// nowhere. When the newest closes, the one opened before it (if still open) takes its place: a
// phone whose open timed out and who opened again may see its first connection's open served
// after the second's, and close it; its second connection is then the one it listens on. Sends run
// outside the lock, so a phone that does not read its messages holds up only the thread sending to
// it, never an open, a close or a send on another connection. A link is let go only once no send on
// it is in flight.
//
// Lock order: a link's send lock (held while a peer's onOpen attaches the link) comes before
// mLock; nothing sends under mLock.
class NewestLink {
  public:
    NewestLink() = default;

    // |link| becomes the newest connection.
    void attach(ChannelLink* link);
    // Forgets |link| and waits for the sends on it to end. Called by the connection's own thread
    // as it closes: a send it waits for fails as soon as the phone or the server ends the
    // connection, or completes once the phone reads.
    void detach(ChannelLink* link);
    // Sends on the newest connection. 0, -ENOTCONN when none is open, or the sending error.
    int send(int handlerId, const void* payload, size_t size);
    bool connected();

    NewestLink(const NewestLink&) = delete;
    NewestLink& operator=(const NewestLink&) = delete;

  private:
    std::mutex mLock;
    std::condition_variable mSendEnded;
    std::vector<ChannelLink*> mLinks GUARDED_BY(mLock);      // open ones, oldest first
    std::map<ChannelLink*, int> mSending GUARDED_BY(mLock);  // sends in flight per link
};

}  // namespace nimbo_sim
