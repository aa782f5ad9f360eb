// ProcessState: the connections other processes made to this one. The poll loop gathers their
// bytes without waiting, within the budget of what peers may hold here, and hands whole messages
// to the binder threads; replies are written without waiting, the rest by the poll loop.

#define LOG_TAG "hwbinder"

#include <android-base/logging.h>
#include <errno.h>
#include <hwbinder/IPCThreadState.h>
#include <string.h>
#include <sys/epoll.h>
#include <sys/eventfd.h>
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
// A listener that cannot accept even with its spare descriptor closed waits this long before it
// is tried again, rather than being ready again at once.
constexpr auto kListenerPause = 100ms;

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
    std::vector<Source> closed;  // their descriptors are closed after the lock is dropped
    std::lock_guard<std::mutex> lock(mLock);
    auto it = mSources.find(fd);
    if (it == mSources.end()) return;
    Source& source = it->second;
    source.busy = false;
    if (!close && source.incoming != nullptr) {
        Incoming& in = *source.incoming;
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
        if (!source.busy) armLocked(fd, source, EPOLL_CTL_MOD);
        updateDeadlineLocked(fd, source);
    }
    wakeLocked();
}

bool ProcessState::admitConnectionLocked(pid_t peer) {
    const IncomingBudget::Admission admission = mBudget.admitConnection(peer);
    if (admission == IncomingBudget::Admission::kAdmitted) return true;
    const RepeatedFailureLog::Verdict verdict = mRefusedConnections.count();
    if (verdict.logInFull && admission == IncomingBudget::Admission::kProcessFull) {
        LOG(WARNING) << "refusing further connections from pid " << peer << ": it holds "
                     << mBudget.limits().connectionsPerProcess << " already";
    } else if (verdict.logInFull) {
        LOG(WARNING) << "refusing a connection from pid " << peer << ": peers hold "
                     << mBudget.limits().descriptors
                     << " descriptors already, all this process gives them";
    }
    if (verdict.summarized > 0) {
        LOG(WARNING) << "connections refused: " << verdict.summarized << " more in the last "
                     << verdict.seconds << " s";
    }
    return false;
}

bool ProcessState::chargeConnectionLocked(Incoming* in, std::vector<Source>* closed) {
    const IncomingBudget::Usage now{in->reader.heldFdCount() + in->inFlight.fds,
                                    in->reader.heldBytes() + in->inFlight.bytes};
    for (;;) {
        const IncomingBudget::Hold hold = mBudget.hold(in->peer, &in->held, now);
        if (hold == IncomingBudget::Hold::kHeld) return true;
        if (hold == IncomingBudget::Hold::kOverAll) {
            const IncomingBudget::Usage extra{
                    now.fds > in->held.fds ? now.fds - in->held.fds : 0,
                    now.bytes > in->held.bytes ? now.bytes - in->held.bytes : 0};
            const pid_t larger = mBudget.largerHolderThan(in->peer, extra);
            if (larger != 0 && dropLargestConnectionLocked(larger, closed)) {
                reportOverBudgetLocked(larger, "it held the most, and another needed room");
                continue;
            }
        }
        reportOverBudgetLocked(in->peer, hold == IncomingBudget::Hold::kOverProcess
                                                 ? "it would hold more than a process may"
                                                 : "it would hold more than all peers may");
        return false;
    }
}

bool ProcessState::dropLargestConnectionLocked(pid_t pid, std::vector<Source>* closed) {
    auto largest = mSources.end();
    double most = 0;
    for (auto it = mSources.begin(); it != mSources.end(); ++it) {
        const Incoming* in = it->second.incoming.get();
        if (in == nullptr || in->peer != pid || it->second.busy) continue;
        const double share = mBudget.shareOf(in->held);
        if (share > most) {
            largest = it;
            most = share;
        }
    }
    if (largest == mSources.end()) return false;
    closeSourceLocked(largest, closed);
    return true;
}

void ProcessState::reportOverBudgetLocked(pid_t peer, const char* why) {
    const RepeatedFailureLog::Verdict verdict = mOverBudget.count();
    if (verdict.logInFull) {
        const IncomingBudget::Limits& limits = mBudget.limits();
        LOG(WARNING) << "dropping a connection from pid " << peer
                     << ": of the descriptors and bytes of messages not yet served, " << why
                     << " (a process " << limits.fdsPerProcess << " and " << limits.bytesPerProcess
                     << ", all " << limits.fds << " and " << limits.bytes << ")";
    }
    if (verdict.summarized > 0) {
        LOG(WARNING) << "connections over the budget for messages not yet served: "
                     << verdict.summarized << " more dropped in the last " << verdict.seconds
                     << " s";
    }
}

void ProcessState::dispatchLocked(int fd, Source* source) {
    source->busy = true;
    auto message = std::make_shared<Message>(source->incoming->reader.takeMessage());
    // Still counted until the call is done with it (see finishSource).
    source->incoming->inFlight = {message->fds.size(), message->data.size()};
    pid_t peer = source->incoming->peer;
    mTasks.push_back([this, fd, peer, message]() { handleMessage(fd, peer, message.get()); });
}

void ProcessState::serviceConnectionLocked(int fd, Source* source, std::vector<Source>* closed) {
    Incoming& in = *source->incoming;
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
        closeSourceLocked(mSources.find(fd), closed);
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
        closeSourceLocked(mSources.find(fd), closed);
        return;
    }
    if (!chargeConnectionLocked(&in, closed)) {
        closeSourceLocked(mSources.find(fd), closed);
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
            if (shedWaitingConnectionLocked(fd)) continue;
            mListenerPaused = true;
            mListenerPausedUntil = std::chrono::steady_clock::now() + kListenerPause;
            return;  // not armed until the pause is over
        }
        pid_t peer = 0;
        if (!isTrustedPeer(c, &peer) || !admitConnectionLocked(peer)) continue;
        int key = c.get();
        Source connection{SourceType::kConnection, std::move(c), nullptr, nullptr, false};
        connection.incoming = std::make_unique<Incoming>();
        connection.incoming->peer = peer;
        addSourceLocked(key, std::move(connection));
    }
    armLocked(fd, mSources.at(fd), EPOLL_CTL_MOD);
}

bool ProcessState::shedWaitingConnectionLocked(int fd) {
    const int error = errno;
    if (mSpareFd < 0) mSpareFd.reset(eventfd(0, EFD_CLOEXEC));
    if (mSpareFd < 0) return false;
    mSpareFd.reset();
    unique_fd waiting(accept4(fd, nullptr, nullptr, SOCK_CLOEXEC));
    const bool shed = waiting >= 0;
    waiting.reset();  // the peer sees its connection end, as for a refusal
    mSpareFd.reset(eventfd(0, EFD_CLOEXEC));
    if (!shed) return false;
    const RepeatedFailureLog::Verdict verdict = mShedConnections.count();
    if (verdict.logInFull) {
        LOG(ERROR) << "closing a connection as it is accepted: " << strerror(error);
    }
    if (verdict.summarized > 0) {
        LOG(ERROR) << "connections closed for want of descriptors: " << verdict.summarized
                   << " more in the last " << verdict.seconds << " s";
    }
    return true;
}

void ProcessState::resumeListenerLocked(std::chrono::steady_clock::time_point now) {
    if (!mListenerPaused || now < mListenerPausedUntil) return;
    mListenerPaused = false;
    auto it = mSources.find(mListenFd);
    if (it != mSources.end()) armLocked(mListenFd, it->second, EPOLL_CTL_MOD);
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
