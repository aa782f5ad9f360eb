/*
 * The library's link to the sensor core: a client of its QMI service SNS_CLIENT_SVC. Requests
 * (serialized sns_client_request_msg) are sent synchronously; report indications are decoded on
 * the QMI library's thread and their event messages handed, on the connection's worker, to every
 * registered client. A service error queues one reconnection attempt on the worker.
 *
 * Locks: clients_lock is held while clients are called; a client's own lock comes after it and
 * before handle_lock, which is held for a whole synchronous exchange. A client's callbacks must
 * not register or unregister clients of the same connection, nor send through it.
 */
#pragma once

#include <android-base/thread_annotations.h>
#include <stdint.h>

#include <atomic>
#include <deque>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "qmi/qmi_client.h"
#include "sns_client.pb.h"
#include "ssc/Worker.h"
#include "ssc/sns_client_qmi_v01.h"

namespace ssc {

class Connection {
  public:
    class IClient {
      public:
        // Every event message that arrives while the client is registered (worker thread).
        virtual void OnEvent(const sns_client_event_msg& event) = 0;
        // After a successful reconnection.
        virtual void OnReconnect() {}
        // After a reconnection failed: the connection is unusable.
        virtual void OnDisconnect() {}
        virtual ~IClient() = default;
    };

    // Makes a connection, stores it in |*connection| (destroying the one there) and connects it.
    // 0, or -12 when it cannot be made, or the error of Connect (the pointer is then empty).
    static int Create(std::unique_ptr<Connection>* connection);

    // Unconnected, with its worker running.
    Connection();
    // Releases the service handle on the worker after every queued indication and reconnection
    // has run. Registered clients are not told. Not to be destroyed from a client's callback (the
    // client lock is held there).
    virtual ~Connection();
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;

    // Waits up to 200 ms for the service, then opens a client of it; 0 when already connected.
    int Connect();
    void Disconnect();
    // Sends one serialized request of at most 1000 bytes and waits up to 3 s for the response,
    // copied into |response| when given. 0, -22 (too large), -32 (no usable service) or the QMI
    // library's error.
    int SendRequest(const std::string& payload, sns_client_resp_msg_v01* response = nullptr);
    void RegisterClient(IClient* client);
    void UnregisterClient(IClient* client);

    int WaitForService();
    int InitializeClient();

    // Registered with the QMI library; |data| is the connection.
    static void ErrorCallback(qmi_client_type handle, qmi_client_error_type error, void* data);
    static void IndCallback(qmi_client_type handle, unsigned int msg_id, void* ind_buf,
                            unsigned int ind_buf_len, void* data);

    // Parses one event message and hands it to every client (worker thread).
    void OnIndication(const uint8_t* payload, uint32_t length);
    void OnReconnect();
    void OnDisconnect();

  private:
    void Reconnect();
    // Queues |task| behind the indications queued so far (later ones go behind it).
    void QueueTask(const Worker::Task& task, bool close = false);
    // Worker: dispatches the indications of the oldest batch, and those that join it meanwhile.
    void DispatchBatch();
    // Worker: hands the oldest indication not yet dispatched to OnIndication.
    void DispatchNextIndication();

    // Decoded indications wait in |pending| ([32-bit length][event bytes]...). They are queued on
    // the worker in batches, one task each: an indication that arrives while the last task queued
    // is a batch the worker has not finished joins it, so a burst of events wakes the worker once
    // and each event still keeps its place among the reconnection and the release. The worker
    // takes the whole buffer when it has dispatched the last one it took: no allocation per event
    // once the buffers have grown.
    std::mutex pending_lock;
    std::vector<uint8_t> pending GUARDED_BY(pending_lock);
    // Indications still to dispatch in each queued batch, oldest first; the last one takes more
    // while |batch_open|.
    std::deque<size_t> batches GUARDED_BY(pending_lock);
    bool batch_open GUARDED_BY(pending_lock) = false;
    // The worker's alone: the indications taken from |pending| and how far they were dispatched.
    std::vector<uint8_t> dispatching;
    size_t dispatched = 0;

    std::mutex clients_lock;
    std::set<IClient*> clients GUARDED_BY(clients_lock);
    std::mutex handle_lock;
    qmi_client_type handle GUARDED_BY(handle_lock) = nullptr;
    std::atomic<bool> reconnecting{false};
    Worker worker;
};

}  // namespace ssc
