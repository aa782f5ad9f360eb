// The client side of the QMI library: notifiers, clients, synchronous requests, indications.

#define LOG_TAG "qmi_cci"

#include <android-base/logging.h>
#include <android-base/thread_annotations.h>
#include <android-base/unique_fd.h>
#include <errno.h>
#include <pthread.h>
#include <string.h>
#include <sys/socket.h>
#include <time.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "qmi/HostWire.h"
#include "qmi/qmi_client.h"

namespace {

using std::chrono::milliseconds;
using std::chrono::steady_clock;

// How often a notifier or a client being set up looks for the service.
constexpr milliseconds kProbeInterval(5);
// How long a send may wait for the service to take a packet.
constexpr int kSendTimeoutMs = 1000;

void InitSignal(qmi_cci_os_signal_type* signal) {
    pthread_condattr_t attributes;
    pthread_condattr_init(&attributes);
    pthread_condattr_setclock(&attributes, CLOCK_MONOTONIC);
    pthread_mutex_init(&signal->mutex, nullptr);
    pthread_cond_init(&signal->cond, &attributes);
    pthread_condattr_destroy(&attributes);
    signal->signalled = 0;
    signal->timed_out = 0;
}

void SetSignal(qmi_cci_os_signal_type* signal) {
    pthread_mutex_lock(&signal->mutex);
    signal->signalled = 1;
    pthread_cond_broadcast(&signal->cond);
    pthread_mutex_unlock(&signal->mutex);
}

// A response being waited for.
struct Pending {
    bool done = false;
    int result = QMI_NO_ERR;
    uint32_t messageId = 0;
    std::vector<uint8_t> bytes;
};

}  // namespace

// One handle: a notifier (watching for the service) or a client (a connection to it). The
// receiving or watching thread shares ownership, so a handle released from its own callback
// stays valid until that thread ends.
struct qmi_client_struct : std::enable_shared_from_this<qmi_client_struct> {
    bool isNotifier = false;
    qmi_idl_service_object_type service = nullptr;
    std::thread thread;
    std::atomic<bool> released{false};

    // Notifier.
    qmi_client_os_params* signal = nullptr;
    std::mutex stopLock;
    std::condition_variable stopCond;

    // Client.
    android::base::unique_fd fd;
    qmi_client_ind_cb indCb = nullptr;
    void* indData = nullptr;
    std::mutex lock;
    std::condition_variable responded;
    qmi_client_error_cb errorCb GUARDED_BY(lock) = nullptr;
    void* errorData GUARDED_BY(lock) = nullptr;
    bool dead GUARDED_BY(lock) = false;
    bool errorReported GUARDED_BY(lock) = false;
    uint32_t nextTransaction GUARDED_BY(lock) = 1;
    std::map<uint32_t, Pending> pending GUARDED_BY(lock);
    // Keeps the handle alive from creation until qmi_client_release.
    std::shared_ptr<qmi_client_struct> self;

    void watch();
    void receive();
};

void qmi_client_struct::watch() {
    std::unique_lock<std::mutex> guard(stopLock);
    while (!released) {
        guard.unlock();
        int fd = qmi_host::ConnectService(service->service_id, 0);
        guard.lock();
        if (fd >= 0) {
            close(fd);
            SetSignal(signal);
            return;
        }
        stopCond.wait_for(guard, kProbeInterval, [this] { return released.load(); });
    }
}

void qmi_client_struct::receive() {
    std::vector<uint8_t> buffer(sizeof(qmi_host::Header) + qmi_host::kMaxMessage);
    while (true) {
        ssize_t n = recv(fd.get(), buffer.data(), buffer.size(), 0);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        if (static_cast<size_t>(n) < sizeof(qmi_host::Header)) {
            LOG(WARNING) << "dropping a packet of " << n << " bytes";
            continue;
        }
        qmi_host::Header header;
        memcpy(&header, buffer.data(), sizeof(header));
        uint8_t* payload = buffer.data() + sizeof(header);
        uint32_t length = static_cast<uint32_t>(n - sizeof(header));
        if (header.length != length) {
            LOG(WARNING) << "dropping a packet whose length " << header.length << " is not "
                         << length;
            continue;
        }
        if (header.kind == qmi_host::kKindResponse) {
            std::lock_guard<std::mutex> guard(lock);
            auto it = pending.find(header.transaction);
            if (it == pending.end()) continue;  // its sender gave up
            it->second.done = true;
            it->second.messageId = header.messageId;
            it->second.bytes.assign(payload, payload + length);
            responded.notify_all();
        } else if (header.kind == qmi_host::kKindIndication) {
            if (!released && indCb != nullptr) {
                indCb(this, header.messageId, payload, length, indData);
            }
        }
    }
    qmi_client_error_cb callback = nullptr;
    void* data = nullptr;
    {
        std::lock_guard<std::mutex> guard(lock);
        dead = true;
        for (auto& [transaction, waiter] : pending) {
            waiter.done = true;
            waiter.result = QMI_SERVICE_ERR;
        }
        responded.notify_all();
        if (!released && errorCb != nullptr) {
            errorReported = true;
            callback = errorCb;
            data = errorData;
        }
    }
    if (callback != nullptr) callback(this, QMI_SERVICE_ERR, data);
}

extern "C" int qmi_cci_os_signal_wait(qmi_cci_os_signal_type* signal, unsigned int timeout_ms) {
    if (signal == nullptr) return QMI_CLIENT_PARAM_ERR;
    timespec deadline;
    clock_gettime(CLOCK_MONOTONIC, &deadline);
    deadline.tv_sec += timeout_ms / 1000;
    deadline.tv_nsec += static_cast<long>(timeout_ms % 1000) * 1000000;
    if (deadline.tv_nsec >= 1000000000) {
        deadline.tv_sec += 1;
        deadline.tv_nsec -= 1000000000;
    }
    pthread_mutex_lock(&signal->mutex);
    int status = 0;
    while (!signal->signalled && status != ETIMEDOUT) {
        status = timeout_ms == 0 ? pthread_cond_wait(&signal->cond, &signal->mutex)
                                 : pthread_cond_timedwait(&signal->cond, &signal->mutex, &deadline);
    }
    signal->timed_out = signal->signalled ? 0 : 1;
    int result = signal->signalled ? QMI_NO_ERR : QMI_TIMEOUT_ERR;
    pthread_mutex_unlock(&signal->mutex);
    return result;
}

extern "C" qmi_client_error_type qmi_client_notifier_init(qmi_idl_service_object_type service_obj,
                                                          qmi_client_os_params* os_params,
                                                          qmi_client_type* user_handle) {
    if (service_obj == nullptr || os_params == nullptr || user_handle == nullptr) {
        return QMI_CLIENT_PARAM_ERR;
    }
    InitSignal(os_params);
    auto notifier = std::make_shared<qmi_client_struct>();
    notifier->isNotifier = true;
    notifier->service = service_obj;
    notifier->signal = os_params;
    notifier->self = notifier;
    notifier->thread = std::thread([notifier] { notifier->watch(); });
    *user_handle = notifier.get();
    return QMI_NO_ERR;
}

extern "C" qmi_client_error_type qmi_client_init_instance(
        qmi_idl_service_object_type service_obj, qmi_service_instance instance_id,
        qmi_client_ind_cb ind_cb, void* ind_cb_data, qmi_client_os_params* os_params,
        uint32_t timeout_ms, qmi_client_type* user_handle) {
    if (service_obj == nullptr || user_handle == nullptr) return QMI_CLIENT_PARAM_ERR;
    *user_handle = nullptr;
    if (os_params != nullptr) InitSignal(os_params);
    const auto deadline = steady_clock::now() + milliseconds(timeout_ms);
    int fd;
    while ((fd = qmi_host::ConnectService(service_obj->service_id, instance_id)) < 0) {
        if (steady_clock::now() >= deadline) return QMI_TIMEOUT_ERR;
        std::this_thread::sleep_for(kProbeInterval);
    }
    auto client = std::make_shared<qmi_client_struct>();
    client->service = service_obj;
    client->fd.reset(fd);
    client->indCb = ind_cb;
    client->indData = ind_cb_data;
    client->self = client;
    client->thread = std::thread([client] {
        pthread_setname_np(pthread_self(), "qmi client rx");
        client->receive();
    });
    *user_handle = client.get();
    return QMI_NO_ERR;
}

extern "C" qmi_client_error_type qmi_client_register_error_cb(qmi_client_type user_handle,
                                                              qmi_client_error_cb err_cb,
                                                              void* err_cb_data) {
    if (user_handle == nullptr || user_handle->isNotifier || err_cb == nullptr) {
        return QMI_CLIENT_PARAM_ERR;
    }
    std::lock_guard<std::mutex> guard(user_handle->lock);
    if (user_handle->dead) return QMI_SERVICE_ERR;
    user_handle->errorCb = err_cb;
    user_handle->errorData = err_cb_data;
    return QMI_NO_ERR;
}

extern "C" qmi_client_error_type qmi_client_send_msg_sync(qmi_client_type user_handle,
                                                          unsigned int msg_id, void* req_c_struct,
                                                          unsigned int req_c_struct_len,
                                                          void* resp_c_struct,
                                                          unsigned int resp_c_struct_len,
                                                          unsigned int timeout_msecs) {
    if (user_handle == nullptr || user_handle->isNotifier || resp_c_struct == nullptr ||
        msg_id > 0xffff) {
        return QMI_CLIENT_PARAM_ERR;
    }
    qmi_client_struct& client = *user_handle;
    std::vector<uint8_t> encoded(client.service->max_msg_len);
    uint32_t encodedLength = 0;
    int result = qmi_idl_message_encode(client.service, QMI_IDL_REQUEST, msg_id, req_c_struct,
                                        req_c_struct_len, encoded.data(), encoded.size(),
                                        &encodedLength);
    if (result != QMI_NO_ERR) return result;
    const auto deadline = steady_clock::now() + milliseconds(timeout_msecs);

    uint32_t transaction;
    {
        std::lock_guard<std::mutex> guard(client.lock);
        if (client.dead) return QMI_SERVICE_ERR;
        transaction = client.nextTransaction++;
        client.pending[transaction];
    }
    qmi_host::Header header{qmi_host::kKindRequest, transaction, msg_id, encodedLength};
    int sent = qmi_host::SendPacket(client.fd.get(), header, encoded.data(),
                                    std::min<int>(kSendTimeoutMs, timeout_msecs));
    std::unique_lock<std::mutex> guard(client.lock);
    android::base::ScopedLockAssertion locked(client.lock);
    Pending& waiter = client.pending[transaction];
    if (sent != 0) {
        client.pending.erase(transaction);
        return sent == -ETIMEDOUT ? QMI_TIMEOUT_ERR : QMI_SERVICE_ERR;
    }
    client.responded.wait_until(guard, deadline, [&waiter] { return waiter.done; });
    Pending answer = std::move(waiter);
    client.pending.erase(transaction);
    guard.unlock();
    if (!answer.done) return QMI_TIMEOUT_ERR;
    if (answer.result != QMI_NO_ERR) return answer.result;
    return qmi_idl_message_decode(client.service, QMI_IDL_RESPONSE, msg_id, answer.bytes.data(),
                                  answer.bytes.size(), resp_c_struct, resp_c_struct_len);
}

extern "C" qmi_client_error_type qmi_client_release(qmi_client_type user_handle) {
    if (user_handle == nullptr) return QMI_CLIENT_PARAM_ERR;
    std::shared_ptr<qmi_client_struct> handle = std::move(user_handle->self);
    if (handle == nullptr) return QMI_CLIENT_PARAM_ERR;  // released twice
    if (handle->isNotifier) {
        std::lock_guard<std::mutex> guard(handle->stopLock);
        handle->released = true;
        handle->stopCond.notify_all();
    } else {
        handle->released = true;
        shutdown(handle->fd.get(), SHUT_RDWR);
    }
    if (handle->thread.get_id() == std::this_thread::get_id()) {
        // Released from its own callback: the thread keeps its share and ends after it.
        handle->thread.detach();
    } else {
        handle->thread.join();
    }
    return QMI_NO_ERR;
}
