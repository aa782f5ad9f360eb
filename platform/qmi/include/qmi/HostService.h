/*
 * The service side of the host's QMI transport, for simulators: listens on the service socket
 * under the device root, decodes each request with the service object's tables, lets a handler
 * fill the response, and encodes and sends it; indications can be sent to any client at any time.
 */
#pragma once

#include <android-base/thread_annotations.h>
#include <android-base/unique_fd.h>
#include <stdint.h>

#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "qmi/qmi_idl_lib.h"

namespace qmi_host {

class Service {
  public:
    // One encoded indication.
    struct Indication {
        uint16_t messageId;
        std::vector<uint8_t> encoded;
    };
    // Answers request |messageId| from |client|: |request| is the decoded structure, |response|
    // the zeroed response structure to fill. Returns false to leave the request unanswered.
    // Indications appended to |after| are sent to the client once the response has gone. Runs on
    // the service's thread, one request at a time.
    using Handler = std::function<bool(uint64_t client, uint16_t messageId, const void* request,
                                       void* response, std::vector<Indication>* after)>;

    Service(qmi_idl_service_object_type service, uint32_t instance, Handler handler);
    ~Service();
    Service(const Service&) = delete;
    Service& operator=(const Service&) = delete;

    // Starts listening; returns 0 or a negative errno. stop() closes every client connection and
    // removes the socket, so clients see the service go.
    int start();
    void stop();
    bool running() const;
    // Closes every client connection; the service stays and takes new ones.
    void dropClients();
    std::vector<uint64_t> clients() const;

    // Encodes |cStruct| as indication |messageId|; false when it does not encode.
    bool encodeIndication(uint16_t messageId, const void* cStruct, size_t size,
                          Indication* out) const;
    // Sends an encoded indication to |client| (its bytes need not decode: faults use that).
    // Returns 0, -ENOENT for an unknown client, or the send's negative errno; a client that does
    // not take the packet within a second is dropped.
    int sendIndication(uint64_t client, const Indication& indication);
    // Requests that did not decode or that the service does not define.
    uint64_t badRequests() const;

  private:
    struct Peer {
        uint64_t id;
        android::base::unique_fd fd;
        std::mutex sendLock;
    };

    void serve();
    void serveRequest(const std::shared_ptr<Peer>& peer, const uint8_t* packet, size_t size);
    int send(const std::shared_ptr<Peer>& peer, uint32_t kind, uint32_t transaction,
             uint16_t messageId, const void* bytes, uint32_t length);

    const qmi_idl_service_object_type mService;
    const uint32_t mInstance;
    const Handler mHandler;
    mutable std::mutex mLock;
    android::base::unique_fd mListener GUARDED_BY(mLock);
    android::base::unique_fd mWake GUARDED_BY(mLock);
    bool mStopping GUARDED_BY(mLock) = false;
    uint64_t mNextClient GUARDED_BY(mLock) = 1;
    std::map<uint64_t, std::shared_ptr<Peer>> mPeers GUARDED_BY(mLock);
    uint64_t mBadRequests GUARDED_BY(mLock) = 0;
    std::thread mThread;
};

}  // namespace qmi_host
