#include "ssc/Connection.h"

#include <errno.h>
#include <string.h>

#include <exception>
#include <new>

#include "ssc/Log.h"

namespace ssc {

namespace {

constexpr unsigned kServiceWaitMs = 200;
constexpr uint32_t kClientSetUpMs = 200;
constexpr unsigned kSendTimeoutMs = 3000;

qmi_idl_service_object_type ServiceObject() {
    return SNS_CLIENT_SVC_get_service_object_internal_v01(1, 3, 6);
}

}  // namespace

int Connection::Create(std::unique_ptr<Connection>* connection) {
    connection->reset();
    try {
        connection->reset(new (std::nothrow) Connection());
    } catch (const std::exception&) {
        // The worker's thread could not be started.
    }
    if (*connection == nullptr) return -ENOMEM;
    int result = (*connection)->Connect();
    if (result != 0) connection->reset();
    return result;
}

Connection::Connection() {}

Connection::~Connection() {
    if (worker.OnWorkerThread()) {
        // Destroyed by one of its own tasks: the worker cannot be joined from here, so the handle
        // is released now, and the tasks queued behind are discarded with the worker.
        Disconnect();
        return;
    }
    QueueTask([this] { Disconnect(); }, true);
    worker.Join();
}

int Connection::Connect() {
    SSC_TRACE_FUNC();
    {
        std::lock_guard<std::mutex> guard(handle_lock);
        if (handle != nullptr) return 0;
    }
    int result = WaitForService();
    if (result == 0) result = InitializeClient();
    return result;
}

void Connection::Disconnect() {
    SSC_TRACE_FUNC();
    std::lock_guard<std::mutex> guard(handle_lock);
    if (handle != nullptr) {
        qmi_client_release(handle);
        handle = nullptr;
    }
}

int Connection::WaitForService() {
    qmi_client_os_params params;
    qmi_client_type notifier = nullptr;
    int result = qmi_client_notifier_init(ServiceObject(), &params, &notifier);
    if (result != QMI_NO_ERR) {
        log(LOG_LEVEL_ERROR, "qmi_client_notifier_init() error %d", -result);
        return result;
    }
    qmi_cci_os_signal_wait(&params, kServiceWaitMs);
    qmi_client_release(notifier);
    if (params.timed_out) {
        log(LOG_LEVEL_ERROR, "Connection timed out");
        return -ETIMEDOUT;
    }
    return 0;
}

int Connection::InitializeClient() {
    std::lock_guard<std::mutex> guard(handle_lock);
    qmi_client_os_params params;
    int result = qmi_client_init_instance(ServiceObject(), 0, &Connection::IndCallback, this,
                                          &params, kClientSetUpMs, &handle);
    if (result != QMI_NO_ERR) {
        log(LOG_LEVEL_ERROR, "Failed to initialize client (%d)", -result);
    } else {
        result = qmi_client_register_error_cb(handle, &Connection::ErrorCallback, this);
        if (result != QMI_NO_ERR) {
            log(LOG_LEVEL_ERROR, "Failed to register error callback (%d)", -result);
        }
    }
    if (result != QMI_NO_ERR) {
        if (handle != nullptr) qmi_client_release(handle);
        handle = nullptr;
    }
    return result;
}

int Connection::SendRequest(const std::string& payload, sns_client_resp_msg_v01* response) {
    SSC_TRACE_ONCE();
    if (reconnecting) {
        log(LOG_LEVEL_ERROR, "Cannot send data while reconnecting");
        return -EPIPE;
    }
    if (payload.size() > SNS_CLIENT_REQ_LEN_MAX_V01) {
        log(LOG_LEVEL_ERROR, "Request payload is too large");
        return -EINVAL;
    }
    std::lock_guard<std::mutex> guard(handle_lock);
    if (handle == nullptr) {
        log(LOG_LEVEL_ERROR, "Cannot send data while disconnected");
        return -EPIPE;
    }
    sns_client_req_msg_v01 request;
    memset(&request, 0, sizeof(request));
    request.payload_len = payload.size();
    memcpy(request.payload, payload.data(), payload.size());
    // The service may answer with jumbo reports (events of up to 62000 bytes).
    request.use_jumbo_report_valid = 1;
    request.use_jumbo_report = 1;
    sns_client_resp_msg_v01 scratch;
    sns_client_resp_msg_v01* answer = response != nullptr ? response : &scratch;
    int result = qmi_client_send_msg_sync(handle, SNS_CLIENT_REQ_V01, &request, sizeof(request),
                                          answer, sizeof(*answer), kSendTimeoutMs);
    if (result != QMI_NO_ERR) {
        log(LOG_LEVEL_ERROR, "qmi_client_send_msg_sync() error %d", -result);
        return result;
    }
    return 0;
}

void Connection::RegisterClient(IClient* client) {
    SSC_TRACE_ONCE();
    std::lock_guard<std::mutex> guard(clients_lock);
    clients.insert(client);
}

void Connection::UnregisterClient(IClient* client) {
    SSC_TRACE_ONCE();
    std::lock_guard<std::mutex> guard(clients_lock);
    clients.erase(client);
}

void Connection::ErrorCallback(qmi_client_type, qmi_client_error_type error, void* data) {
    SSC_TRACE_FUNC();
    if (error == QMI_NO_ERR) return;
    auto* connection = static_cast<Connection*>(data);
    bool expected = false;
    // At most one reconnection is pending per error episode.
    if (connection->reconnecting.compare_exchange_strong(expected, true)) {
        connection->QueueTask([connection] { connection->Reconnect(); });
    }
}

void Connection::IndCallback(qmi_client_type, unsigned int msg_id, void* ind_buf,
                             unsigned int ind_buf_len, void* data) {
    SSC_TRACE_FUNC();
    auto* connection = static_cast<Connection*>(data);
    // Reports and jumbo reports share one layout and decode into the larger structure. One
    // structure per callback thread is reused (the decoder zero-fills what the message uses
    // first); only the payload is queued, so a backlog costs its bytes, not 62 KB apiece.
    thread_local std::unique_ptr<sns_client_jumbo_report_ind_msg_v01> scratch;
    if (scratch == nullptr) {
        scratch.reset(new (std::nothrow) sns_client_jumbo_report_ind_msg_v01());
        if (scratch == nullptr) return;
    }
    sns_client_jumbo_report_ind_msg_v01& indication = *scratch;
    int result = qmi_idl_message_decode(ServiceObject(), QMI_IDL_INDICATION, msg_id, ind_buf,
                                        ind_buf_len, &indication, sizeof(indication));
    if (result != QMI_NO_ERR) {
        log(LOG_LEVEL_ERROR, "qmi_idl_message_decode() error %d", -result);
        return;
    }
    log(LOG_LEVEL_VERBOSE, "Received indication of length %u", indication.payload_len);
    const uint32_t length = indication.payload_len;
    std::lock_guard<std::mutex> guard(connection->pending_lock);
    std::vector<uint8_t>& pending = connection->pending;
    const auto* bytes = reinterpret_cast<const uint8_t*>(&length);
    pending.insert(pending.end(), bytes, bytes + sizeof(length));
    pending.insert(pending.end(), indication.payload, indication.payload + length);
    if (connection->batch_open) {
        ++connection->batches.back();
        return;
    }
    connection->batches.push_back(1);
    connection->batch_open = true;
    connection->worker.AddTask([connection] { connection->DispatchBatch(); });
}

void Connection::QueueTask(const Worker::Task& task, bool close) {
    // Under the lock, so no indication slips in between closing the batch and queuing the task.
    std::lock_guard<std::mutex> guard(pending_lock);
    batch_open = false;
    worker.AddTask(task, close);
}

void Connection::DispatchBatch() {
    for (;;) {
        {
            std::lock_guard<std::mutex> guard(pending_lock);
            // Tasks run in order: the oldest batch is this task's. Indications that join it while
            // it runs are dispatched here too; once it has caught up it is closed, and the next
            // indication queues a batch of its own.
            size_t& left = batches.front();
            if (left == 0) {
                if (batches.size() == 1) batch_open = false;
                batches.pop_front();
                return;
            }
            --left;
        }
        DispatchNextIndication();
    }
}

void Connection::DispatchNextIndication() {
    if (dispatched == dispatching.size()) {
        dispatching.clear();
        dispatched = 0;
        // A burst of jumbo reports does not keep its megabytes.
        constexpr size_t kKeptCapacity = 1 << 20;
        if (dispatching.capacity() > kKeptCapacity) std::vector<uint8_t>().swap(dispatching);
        std::lock_guard<std::mutex> guard(pending_lock);
        dispatching.swap(pending);
    }
    // Each indication was counted in its batch after its bytes were added, so they are there.
    uint32_t length;
    if (dispatching.size() - dispatched < sizeof(length)) return;
    memcpy(&length, dispatching.data() + dispatched, sizeof(length));
    const uint8_t* event = dispatching.data() + dispatched + sizeof(length);
    dispatched += sizeof(length) + length;
    OnIndication(event, length);
}

void Connection::OnIndication(const uint8_t* payload, uint32_t length) {
    SSC_TRACE_FUNC();
    // Reused by each thread that dispatches: parsing into it keeps the storage of the last event.
    thread_local sns_client_event_msg event;
    if (!event.ParseFromArray(payload, length)) {
        log(LOG_LEVEL_WARN, "Received malformed client event");
        return;
    }
    std::lock_guard<std::mutex> guard(clients_lock);
    for (IClient* client : clients) client->OnEvent(event);
}

void Connection::Reconnect() {
    log(LOG_LEVEL_WARN, "QMI error; trying to reconnect");
    Disconnect();
    int result = Connect();
    if (result != 0) {
        log(LOG_LEVEL_ERROR, "Unable to reconnect (%d)", -result);
        OnDisconnect();
        return;
    }
    reconnecting = false;
    log(LOG_LEVEL_INFO, "QMI connection reestablished");
    OnReconnect();
}

void Connection::OnReconnect() {
    SSC_TRACE_FUNC();
    std::lock_guard<std::mutex> guard(clients_lock);
    for (IClient* client : clients) client->OnReconnect();
}

void Connection::OnDisconnect() {
    SSC_TRACE_FUNC();
    std::lock_guard<std::mutex> guard(clients_lock);
    for (IClient* client : clients) client->OnDisconnect();
}

}  // namespace ssc
