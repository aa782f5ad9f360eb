// RemoteProcess: the outgoing traffic to one other process (pooled two-way connections, the
// ordered oneway connection and its queue) and the death links of the proxies to it.

#define LOG_TAG "hwbinder"

#include "RemoteProcess.h"

#include <android-base/logging.h>
#include <android/hidl/base/1.0/IBase.h>
#include <fcntl.h>
#include <stdlib.h>

#include "AsyncWriter.h"
#include "Connection.h"
#include "ProcessState.h"

namespace android {
namespace hardware {

using android::base::unique_fd;

namespace {

constexpr size_t kMaxIdleConnections = 8;

}  // namespace

RemoteProcess::RemoteProcess(const std::string& endpoint)
    : mEndpoint(endpoint), mPid(endpointPid(endpoint)) {}

RemoteProcess::~RemoteProcess() = default;

bool RemoteProcess::isDead() const {
    std::lock_guard<std::mutex> lock(mLock);
    return mDead;
}

void RemoteProcess::markDead() {
    std::vector<Link> links;
    {
        std::lock_guard<std::mutex> lock(mLock);
        if (mDead) return;
        mDead = true;
        mIdle.clear();
        links.swap(mLinks);
    }
    LOG(DEBUG) << "process behind " << mEndpoint << " died";
    for (const Link& link : links) {
        ProcessState::self()->post([link]() {
            sp<hidl_death_recipient> recipient = link.recipient.promote();
            if (recipient != nullptr) recipient->serviceDied(link.cookie, link.who);
        });
    }
}

status_t RemoteProcess::takeConnection(unique_fd* fd) {
    {
        std::lock_guard<std::mutex> lock(mLock);
        if (mDead) return DEAD_OBJECT;
        if (!mIdle.empty()) {
            *fd = std::move(mIdle.back());
            mIdle.pop_back();
            return OK;
        }
    }
    // A two-way call waits for its connection as it waits for its reply.
    status_t err = connectEndpoint(mEndpoint, fd, true /* wait */);
    if (err == DEAD_OBJECT) markDead();
    return err;
}

void RemoteProcess::returnConnection(unique_fd fd) {
    std::lock_guard<std::mutex> lock(mLock);
    if (!mDead && mIdle.size() < kMaxIdleConnections) mIdle.push_back(std::move(fd));
}

void RemoteProcess::dropQueueLocked() {
    mQueue.clear();
    mQueuedBytes = 0;
    mOneway.reset();
}

// With mOnewayLock held: writes what the socket takes, queues the rest. OK when it went or was
// queued behind others; WOULD_BLOCK when it started the queue (the writer is to be told);
// FAILED_TRANSACTION when the queue is full.
status_t RemoteProcess::sendOnewayLocked(MessageKind kind, uint64_t objectId, uint32_t code,
                                         uint32_t flags, const MessageBody& body,
                                         const std::vector<int>& fds) {
    const size_t size = body.size;
    if (!mQueue.empty()) {
        // Behind queued messages: queue this one too, unless the space is used up.
        if (kind == MessageKind::kTransaction &&
            mQueuedBytes + sizeof(MessageHeader) + size > kAsyncSpace) {
            return FAILED_TRANSACTION;
        }
        PendingMessage message;
        status_t err = queueMessage(kind, objectId, code, flags, body, fds, &message);
        if (err != OK) return err;
        mQueuedBytes += message.bytes.size();
        mQueue.push_back(std::move(message));
        return OK;
    }
    status_t err = OK;
    if (mOneway < 0) {
        err = connectEndpoint(mEndpoint, &mOneway, false /* wait */);
        if (err != OK && err != WOULD_BLOCK) {
            if (err == DEAD_OBJECT) dropQueueLocked();
            return err;
        }
    }
    PendingMessage rest;
    if (mOneway < 0) {
        // Its listener takes no connection yet: all of the message waits for one.
        err = queueMessage(kind, objectId, code, flags, body, fds, &rest);
        if (err == OK) err = WOULD_BLOCK;
    } else {
        err = sendMessageNow(mOneway.get(), kind, objectId, code, flags, body, fds, &rest);
    }
    if (err == WOULD_BLOCK) {
        mQueuedBytes += rest.bytes.size();
        mQueue.push_back(std::move(rest));
    } else if (err != OK) {
        dropQueueLocked();
    }
    return err;
}

status_t RemoteProcess::sendOneway(MessageKind kind, uint64_t objectId, uint32_t code,
                                   uint32_t flags, const Parcel* data) {
    if (isDead()) return DEAD_OBJECT;
    static const std::vector<int> kNoFds;
    const MessageBody body(data);
    const std::vector<int>& fds = data ? data->outgoingFds() : kNoFds;
    status_t err;
    {
        std::lock_guard<std::mutex> lock(mOnewayLock);
        err = sendOnewayLocked(kind, objectId, code, flags, body, fds);
    }
    if (err == FAILED_TRANSACTION) {
        const RepeatedFailureLog::Verdict verdict = mFullQueue.count();
        if (verdict.logInFull) {
            LOG(ERROR) << "oneway calls to pid " << mPid << " (" << mEndpoint
                       << ") fail: its asynchronous space of " << kAsyncSpace << " bytes is full";
        }
        if (verdict.summarized > 0) {
            LOG(ERROR) << "oneway calls to pid " << mPid << ": " << verdict.summarized
                       << " more failed in the last " << verdict.seconds << " s";
        }
        return FAILED_TRANSACTION;
    }
    if (err == DEAD_OBJECT) {
        markDead();
        return DEAD_OBJECT;
    }
    if (err != WOULD_BLOCK) return err;
    AsyncWriter::self()->add(sp<RemoteProcess>(this));
    return OK;
}

bool RemoteProcess::flushQueued(unique_fd* waitOn) {
    waitOn->reset();
    bool dead = isDead();
    {
        std::lock_guard<std::mutex> lock(mOnewayLock);
        if (dead) {
            dropQueueLocked();
            return true;
        }
        status_t err = OK;
        if (mOneway < 0 && !mQueue.empty()) {
            err = connectEndpoint(mEndpoint, &mOneway, false /* wait */);
            if (err == WOULD_BLOCK) return false;  // tried again shortly
        }
        while (err == OK && !mQueue.empty()) {
            err = sendPending(mOneway.get(), &mQueue.front());
            if (err == OK) {
                mQueuedBytes -= mQueue.front().bytes.size();
                mQueue.pop_front();
            }
        }
        if (err == WOULD_BLOCK) {
            // A duplicate, so the loop watches this socket even if the connection is replaced.
            waitOn->reset(fcntl(mOneway.get(), F_DUPFD_CLOEXEC, 0));
            return false;
        }
        if (err == OK) return true;
        LOG(DEBUG) << "dropping queued messages to " << mEndpoint << ": " << statusToString(err);
        dropQueueLocked();
        dead = err == DEAD_OBJECT;
    }
    if (dead) markDead();
    return true;
}

status_t RemoteProcess::transact(uint64_t objectId, uint32_t code, const Parcel& data,
                                 Parcel* reply, uint32_t flags) {
    // Objects of this process in |data| are held by the peer from now on; a failed send gives
    // them back.
    ProcessState* self = ProcessState::self();
    self->attributeReferences(data.countedObjects(), mPid);
    status_t err;
    if (flags & IBinder::FLAG_ONEWAY) {
        err = sendOneway(MessageKind::kTransaction, objectId, code, flags, &data);
        if (err != OK) self->releaseReferences(data.countedObjects(), mPid);
        return err;
    }
    unique_fd fd;
    err = takeConnection(&fd);
    if (err == OK) {
        err = sendMessage(fd, MessageKind::kTransaction, objectId, code, flags, MessageBody(&data),
                          data.outgoingFds());
    }
    if (err != OK) {
        self->releaseReferences(data.countedObjects(), mPid);
        if (err == DEAD_OBJECT) markDead();
        return err;
    }
    Message message;
    err = receiveMessage(fd, &message);
    if (err != OK) {
        if (err == DEAD_OBJECT) markDead();
        return err;
    }
    if (message.header.kind != static_cast<uint32_t>(MessageKind::kReply)) return BAD_VALUE;
    auto status = static_cast<status_t>(message.header.code);
    if (status == OK && reply != nullptr) {
        // The connection was made to mPid's listener (connectEndpoint checked), so that is who
        // sent the reply.
        reply->setReceivedData(std::move(message.data), std::move(message.fds), mPid);
    }
    returnConnection(std::move(fd));
    return status;
}

void RemoteProcess::release(uint64_t objectId, uint32_t count) {
    sendOneway(MessageKind::kRelease, objectId, count, 0, nullptr);
}

status_t RemoteProcess::linkToDeath(BpHwBinder* owner, const sp<hidl_death_recipient>& recipient,
                                    uint64_t cookie, const wp<hidl::base::V1_0::IBase>& who) {
    bool startWatch = false;
    {
        std::lock_guard<std::mutex> lock(mLock);
        if (mDead) return DEAD_OBJECT;
        mLinks.push_back({owner, recipient, cookie, who});
        startWatch = !mWatching;
        mWatching = true;
    }
    ProcessState::self()->startThreadPool();
    if (startWatch && ProcessState::self()->watch(sp<RemoteProcess>(this)) != OK) {
        markDead();
        return DEAD_OBJECT;
    }
    return OK;
}

status_t RemoteProcess::unlinkToDeath(BpHwBinder* owner,
                                      const wp<hidl_death_recipient>& recipient) {
    std::lock_guard<std::mutex> lock(mLock);
    if (mDead) return DEAD_OBJECT;
    for (auto it = mLinks.begin(); it != mLinks.end(); ++it) {
        if (it->owner == owner && it->recipient == recipient) {
            mLinks.erase(it);
            return OK;
        }
    }
    return NAME_NOT_FOUND;
}

void RemoteProcess::dropLinks(BpHwBinder* owner) {
    std::lock_guard<std::mutex> lock(mLock);
    for (auto it = mLinks.begin(); it != mLinks.end();) {
        it = it->owner == owner ? mLinks.erase(it) : it + 1;
    }
}

}  // namespace hardware
}  // namespace android
