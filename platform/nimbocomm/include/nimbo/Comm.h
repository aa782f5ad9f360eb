/*
 * A message channel to the coprocessor.
 *
 * A channel object is created once and may be opened and closed many times. While open it sends
 * messages, each tagged with a handler id, and, once receiving has started, delivers the messages
 * that arrive to the handler registered for their id. Handlers run on the channel's receiving
 * thread, one message at a time, never inside send(); a sender may therefore wait for a reply
 * without holding anything the handler needs.
 *
 * Results are 0 or a negative errno. When the coprocessor side goes away (for instance because
 * the chip left its active state), isConnected() turns false, sends fail with -EPIPE or
 * -ENOTCONN, and a later open() connects afresh.
 */
#pragma once

#include <android-base/thread_annotations.h>
#include <android-base/unique_fd.h>
#include <stddef.h>

#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>
#include <thread>

#include "nimbo/FunctionHandler.h"
#include "nimbo/HardwareBuffer.h"
#include "nimbo/Message.h"

namespace nimbo {

class Comm {
  public:
    // The kind of channel object; 0 is the only kind.
    using Type = int;

    // Returns a new channel object, or null for an unknown type.
    static std::unique_ptr<Comm> Create(Type type);
    // Closes the channel if it is open.
    virtual ~Comm();

    // Connects to channel |channelId| (0 system control, 6 manager, 8 log), waiting at most
    // |timeoutMs| for the coprocessor to accept (negative: no limit). -EISCONN when connected.
    int open(int channelId, int timeoutMs);
    // Asks for channel |channelId| without waiting for the answer, which the next open() of that
    // channel then waits for instead of asking again; the caller does other work meanwhile.
    // close() abandons it. -EISCONN when connected.
    int beginOpen(int channelId);
    bool isConnected() const;
    // Starts delivering received messages to the handlers; -ENOTCONN when not connected. Calling it
    // again while receiving does nothing.
    int startReceiving();
    // Messages with |handlerId| go to |handler| from now on; null removes the registration. The
    // caller keeps ownership and keeps the handler alive while it is registered.
    void registerHandler(int handlerId, FunctionHandler* handler);
    // Sends |payloadSize| bytes of |payload| under |handlerId|, with |buffer|'s descriptor when
    // not null. The payload is only read during the call. |timeoutMs| bounds the wait for room in
    // the channel (negative: no limit; -ETIMEDOUT when it passes).
    int send(int handlerId, const void* payload, size_t payloadSize, HardwareBuffer* buffer,
             int timeoutMs);
    // Sends a message without payload.
    int send(int handlerId, HardwareBuffer* buffer, int timeoutMs);
    // Ends the connection; once it returns no handler runs for that connection any more (unless
    // called from a handler, which may close its own channel).
    void close();

    Comm(const Comm&) = delete;
    Comm& operator=(const Comm&) = delete;

  private:
    struct Connection;

    Comm();
    // The receiving thread: serves one connection after another for the object's life, so
    // reopening a channel costs no thread.
    void receiverMain();
    void receiveFrom(Connection& connection);
    void dispatch(std::unique_ptr<Message> message);
    // Ends |connection| and, unless called from a handler, waits for a handler still running for
    // it; no handler runs for it afterwards.
    void finish(std::unique_lock<std::mutex>& lock, std::shared_ptr<Connection> connection)
            REQUIRES(mLock);
    // Moves the connection out, for senders too.
    std::shared_ptr<Connection> takeConnectionLocked() REQUIRES(mLock);

    mutable std::mutex mLock;
    std::condition_variable mReceiverCond;
    std::shared_ptr<Connection> mConnection GUARDED_BY(mLock);
    // An open asked for by beginOpen() and not yet answered.
    android::base::unique_fd mOpening GUARDED_BY(mLock);
    int mOpeningChannel GUARDED_BY(mLock);
    // The connection the receiving thread is asked to serve, and the one it serves.
    std::shared_ptr<Connection> mToReceive GUARDED_BY(mLock);
    std::shared_ptr<Connection> mReceiving GUARDED_BY(mLock);
    // The receiving thread is inside a handler.
    bool mDispatching GUARDED_BY(mLock);
    std::thread mReceiver GUARDED_BY(mLock);
    bool mStopping GUARDED_BY(mLock);

    // The connection senders use: mConnection's copy, under a lock of its own. Order: mLock
    // before mSendLock.
    std::mutex mSendLock;
    std::shared_ptr<Connection> mSendConnection GUARDED_BY(mSendLock);

    std::mutex mHandlersLock;
    std::map<int, FunctionHandler*> mHandlers GUARDED_BY(mHandlersLock);
};

}  // namespace nimbo
