// ProcessState: the connections other processes made to this one. The poll loop gathers their
// bytes without waiting, within the budget of what peers may hold here (kept by the Listener),
// and hands whole messages to the binder threads; replies are written without waiting, the rest
// by the poll loop.

#define LOG_TAG "hwbinder"

#include <android-base/logging.h>
#include <errno.h>
#include <hwbinder/IPCThreadState.h>
#include <sys/socket.h>
#include <unistd.h>

#include "Connection.h"
#include "ProcessState.h"

namespace android {
namespace hardware {

using android::base::unique_fd;
using namespace std::chrono_literals;

namespace {

// A peer gets this long to finish a message it started, or to take a reply, before the server
// gives up on the connection.
constexpr auto kPeerIoTimeout = 5s;

// Endpoints live in the abstract namespace, which has no file permissions: only processes of
// the same user (or root) may call in.
bool isTrustedPeer(int fd, pid_t* pid) {
    ucred cred{};
    socklen_t len = sizeof(cred);
    if (getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &len) != 0) return false;
    *pid = cred.pid;
    if (cred.uid == 0 || cred.uid == getuid()) return true;
    LOG(WARNING) << "refusing a connection from pid " << cred.pid << " uid " << cred.uid;
    return false;
}

}  // namespace

void ProcessState::finishSource(int fd, bool close, std::unique_ptr<PendingMessage> reply) {
    std::vector<LoopSource> closed;  // their descriptors are closed after the lock is dropped
    std::lock_guard<std::mutex> lock(mLock);
    auto it = mLoop.sources().find(fd);
    if (it == mLoop.sources().end()) return;
    LoopSource& source = it->second;
    source.busy = false;
    if (!close && source.incoming != nullptr) {
        IncomingConnection& in = *source.incoming;
        in.inFlight = IncomingBudget::Usage{};
        chargeConnectionLocked(&in, &closed);  // less than before: always within the budget
        if (reply != nullptr) {
            in.reply = std::move(reply);
            in.deadline = std::chrono::steady_clock::now() + kPeerIoTimeout;
        } else if (in.reader.hasMessage()) {
            dispatchLocked(fd, &source);
        } else if (in.ended) {
            close = true;
        }
    }
    if (close) {
        closeSourceLocked(it, &closed);
    } else {
        if (!source.busy) mLoop.arm(fd, source);
        updateDeadlineLocked(fd, source);
    }
    wakeLocked();
}

bool ProcessState::chargeConnectionLocked(IncomingConnection* in, std::vector<LoopSource>* closed) {
    const IncomingBudget::Usage now{in->reader.heldFdCount() + in->inFlight.fds,
                                    in->reader.heldBytes() + in->inFlight.bytes};
    for (;;) {
        const IncomingBudget::Hold hold = mListener.budget().hold(in->peer, &in->held, now);
        if (hold == IncomingBudget::Hold::kHeld) return true;
        if (hold == IncomingBudget::Hold::kOverAll) {
            const IncomingBudget::Usage extra{
                    now.fds > in->held.fds ? now.fds - in->held.fds : 0,
                    now.bytes > in->held.bytes ? now.bytes - in->held.bytes : 0};
            const pid_t larger = mListener.budget().largerHolderThan(in->peer, extra);
            if (larger != 0 && dropLargestConnectionLocked(larger, closed)) {
                mListener.reportOverBudget(larger, "it held the most, and another needed room");
                continue;
            }
        }
        mListener.reportOverBudget(in->peer, hold == IncomingBudget::Hold::kOverProcess
                                                     ? "it would hold more than a process may"
                                                     : "it would hold more than all peers may");
        return false;
    }
}

bool ProcessState::dropLargestConnectionLocked(pid_t pid, std::vector<LoopSource>* closed) {
    std::map<int, LoopSource>& sources = mLoop.sources();
    auto largest = sources.end();
    double most = 0;
    for (auto it = sources.begin(); it != sources.end(); ++it) {
        const IncomingConnection* in = it->second.incoming.get();
        if (in == nullptr || in->peer != pid || it->second.busy) continue;
        const double share = mListener.budget().shareOf(in->held);
        if (share > most) {
            largest = it;
            most = share;
        }
    }
    if (largest == sources.end()) return false;
    closeSourceLocked(largest, closed);
    return true;
}

void ProcessState::dispatchLocked(int fd, LoopSource* source) {
    source->busy = true;
    auto message = std::make_shared<Message>(source->incoming->reader.takeMessage());
    // Still counted until the call is done with it (see finishSource).
    source->incoming->inFlight = {message->fds.size(), message->data.size()};
    pid_t peer = source->incoming->peer;
    mTasks.push_back([this, fd, peer, message]() { handleMessage(fd, peer, message.get()); });
}

void ProcessState::serviceConnectionLocked(int fd, LoopSource* source,
                                           std::vector<LoopSource>* closed) {
    IncomingConnection& in = *source->incoming;
    const auto now = std::chrono::steady_clock::now();
    if (in.reply != nullptr) {
        size_t before = in.reply->remaining();
        status_t err = sendPending(fd, in.reply.get());
        if (err == OK) {
            in.reply.reset();
            if (in.reader.hasMessage()) dispatchLocked(fd, source);
            return;
        }
        if (err == WOULD_BLOCK) {
            if (in.reply->remaining() < before) in.deadline = now + kPeerIoTimeout;
            return;
        }
        closeSourceLocked(mLoop.sources().find(fd), closed);
        return;
    }
    if (mScratch == nullptr) mScratch.reset(new uint8_t[MessageReader::kScratchSize]);
    status_t err = OK;
    // Bounded, so one busy peer cannot keep the polling thread to itself.
    for (int i = 0; i < 64 && err == OK && !in.reader.hasMessage(); ++i) {
        err = in.reader.readOnce(fd, false /* wait */, mScratch.get());
        if (err == OK) in.deadline = now + kPeerIoTimeout;
    }
    if (err == DEAD_OBJECT && in.reader.hasMessage()) {
        in.ended = true;  // serve what came whole, then close
        err = OK;
    }
    if (err != OK && err != WOULD_BLOCK) {
        if (err != DEAD_OBJECT) {
            LOG(WARNING) << "dropping a connection from pid " << in.peer << ": "
                         << statusToString(err);
        }
        closeSourceLocked(mLoop.sources().find(fd), closed);
        return;
    }
    if (!chargeConnectionLocked(&in, closed)) {
        closeSourceLocked(mLoop.sources().find(fd), closed);
        return;
    }
    if (in.reader.hasMessage()) dispatchLocked(fd, source);
}

void ProcessState::acceptLocked(int fd) {
    // A few at a time, so a flood of connections cannot keep the polling thread.
    for (int i = 0; i < 16; ++i) {
        unique_fd c(accept4(fd, nullptr, nullptr, SOCK_CLOEXEC));
        if (c < 0) {
            if (errno != EMFILE && errno != ENFILE) break;
            if (mListener.shedWaitingConnection()) continue;
            mListener.pause(std::chrono::steady_clock::now());
            return;  // not armed until the pause is over
        }
        pid_t peer = 0;
        if (!isTrustedPeer(c, &peer) || !mListener.admit(peer)) continue;
        int key = c.get();
        LoopSource connection{SourceType::kConnection, std::move(c), nullptr, nullptr, false};
        connection.incoming = std::make_unique<IncomingConnection>();
        connection.incoming->peer = peer;
        addSourceLocked(key, std::move(connection));
    }
    mLoop.arm(fd, mLoop.sources().at(fd));
}

void ProcessState::resumeListenerLocked(std::chrono::steady_clock::time_point now) {
    if (!mListener.resume(now)) return;
    auto it = mLoop.sources().find(mListener.fd());
    if (it != mLoop.sources().end()) mLoop.arm(it->first, it->second);
}

void ProcessState::reportForgedObject(pid_t peer) {
    const RepeatedFailureLog::Verdict verdict = mForgedObjects.count();
    if (verdict.logInFull) {
        LOG(WARNING) << "dropping a connection from pid " << peer
                     << ": it passed another process's object as its own";
    }
    if (verdict.summarized > 0) {
        LOG(WARNING) << "connections that passed another process's object as their own: "
                     << verdict.summarized << " more dropped in the last " << verdict.seconds
                     << " s";
    }
}

void ProcessState::handleMessage(int fd, pid_t peer, Message* message) {
    const MessageHeader& h = message->header;
    bool keep = true;
    std::unique_ptr<PendingMessage> pendingReply;
    // Replies never wait for the peer: what the socket does not take is written by the polling
    // thread as the peer reads.
    auto sendReply = [&](status_t status, const Parcel* reply) {
        static const std::vector<int> kNoFds;
        if (reply != nullptr) attributeReferences(reply->countedObjects(), peer);
        auto pending = std::make_unique<PendingMessage>();
        status_t err = sendMessageNow(fd, MessageKind::kReply, h.objectId,
                                      static_cast<uint32_t>(status), 0, MessageBody(reply),
                                      reply ? reply->outgoingFds() : kNoFds, pending.get());
        if (err == WOULD_BLOCK) {
            pendingReply = std::move(pending);
        } else if (err != OK) {
            keep = false;  // the caller went away; nothing more to tell it
            if (reply != nullptr) releaseReferences(reply->countedObjects(), peer);
        }
    };
    switch (static_cast<MessageKind>(h.kind)) {
        case MessageKind::kTransaction: {
            const bool oneway = (h.flags & IBinder::FLAG_ONEWAY) != 0;
            sp<BHwBinder> object = lookupLocal(h.objectId);
            Parcel data;
            data.setReceivedData(std::move(message->data), std::move(message->fds), peer);
            Parcel reply;
            bool replied = false;
            status_t result = DEAD_OBJECT;
            if (object != nullptr) {
                // The stub may ask who called (IPCThreadState::getCallingPid()).
                IPCThreadState* thread = IPCThreadState::self();
                const pid_t outerCaller = thread->mCallingPid;
                thread->mCallingPid = peer;
                result = object->transact(h.code, data, &reply, h.flags, [&](Parcel& r) {
                    if (replied || oneway) return;
                    replied = true;
                    sendReply(OK, &r);
                });
                thread->mCallingPid = outerCaller;
            }
            if (data.carriedForgedObject()) {
                // Malformed as a bad header is: no answer, and the connection goes.
                reportForgedObject(peer);
                keep = false;
            } else if (!oneway && !replied) {
                // A stub that returns without sending replies with what it wrote (for example a
                // null-pointer status), or with the transport error alone.
                if (result == OK) {
                    sendReply(OK, &reply);
                } else {
                    sendReply(result, nullptr);
                }
            }
            break;
        }
        case MessageKind::kRelease:
            mExported.release(h.objectId, h.code, peer);
            break;
        default:
            LOG(WARNING) << "dropping a connection that sent message kind " << h.kind;
            keep = false;
            break;
    }
    finishSource(fd, !keep, std::move(pendingReply));
}

}  // namespace hardware
}  // namespace android
