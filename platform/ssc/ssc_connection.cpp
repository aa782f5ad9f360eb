#include "libssc/ssc_connection.h"

#include <android-base/logging.h>
#include <android-base/thread_annotations.h>
#include <qmi/qmi_client.h>
#include <ssc/sns_client_qmi_v01.h>

#include <atomic>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <mutex>
#include <stdexcept>
#include <thread>

namespace {

// How long a new connection waits for the service, and a request for its response.
constexpr uint32_t kConnectTimeoutMs = 5000;
constexpr uint32_t kSendTimeoutMs = 3000;

std::string QmiError(const char* what, int error) {
    return std::string(what) + " (QMI error " + std::to_string(error) + ")";
}

// Events waiting for the callback, and the thread that hands them over. Shared with that thread,
// so a connection destroyed from its own callback can leave the thread to end by itself.
struct Dispatch {
    Dispatch(ssc_event_cb event_cb, ssc_error_cb error_cb)
        : callback(std::move(event_cb)), lost_callback(std::move(error_cb)) {}

    const ssc_event_cb callback;
    const ssc_error_cb lost_callback;
    std::mutex lock;
    std::condition_variable wake;
    std::deque<std::string> events GUARDED_BY(lock);
    // The service is lost; told once the events before it have been handed over.
    bool lost GUARDED_BY(lock) = false;
    bool done GUARDED_BY(lock) = false;
};

void RunDispatch(const std::shared_ptr<Dispatch>& dispatch) {
    std::unique_lock<std::mutex> lock(dispatch->lock);
    android::base::ScopedLockAssertion locked(dispatch->lock);
    while (true) {
        dispatch->wake.wait(lock, [&] {
            android::base::ScopedLockAssertion predicateLocked(dispatch->lock);
            return dispatch->done || dispatch->lost || !dispatch->events.empty();
        });
        if (dispatch->done) return;
        if (dispatch->events.empty()) {
            // Lost, and nothing can come after that: the thread ends after telling it.
            lock.unlock();
            if (dispatch->lost_callback) dispatch->lost_callback();
            return;
        }
        const std::string event = std::move(dispatch->events.front());
        dispatch->events.pop_front();
        lock.unlock();
        dispatch->callback(reinterpret_cast<const uint8_t*>(event.data()), event.size());
        lock.lock();
    }
}

}  // namespace

class ssc_connection::Impl {
  public:
    Impl(ssc_event_cb event_cb, ssc_error_cb error_cb)
        : mDispatch(std::make_shared<Dispatch>(std::move(event_cb), std::move(error_cb))) {
        int error =
                qmi_client_init_instance(SNS_CLIENT_SVC_get_service_object_v01(), 0, OnIndication,
                                         this, &mOsParams, kConnectTimeoutMs, &mHandle);
        if (error != QMI_NO_ERR) {
            mHandle = nullptr;
            throw std::runtime_error(QmiError("sensor core service not available", error));
        }
        error = qmi_client_register_error_cb(mHandle, OnServiceError, this);
        if (error != QMI_NO_ERR) {
            qmi_client_release(mHandle);
            throw std::runtime_error(QmiError("cannot watch the sensor core service", error));
        }
        mThread = std::thread(RunDispatch, mDispatch);
    }

    ~Impl() {
        // No QMI callback runs once the release returns; then the dispatch thread stops after the
        // event it may be handing over.
        qmi_client_release(mHandle);
        {
            std::lock_guard<std::mutex> lock(mDispatch->lock);
            mDispatch->done = true;
            mDispatch->events.clear();
        }
        mDispatch->wake.notify_all();
        if (mThread.get_id() == std::this_thread::get_id()) {
            mThread.detach();
        } else {
            mThread.join();
        }
    }

    void send(const std::string& request, bool use_jumbo_report) {
        if (request.size() > SNS_CLIENT_REQ_LEN_MAX_V01) {
            throw std::invalid_argument("sensor core request of " + std::to_string(request.size()) +
                                        " bytes is over the limit of 1000");
        }
        if (mServiceLost) throw std::runtime_error("sensor core service lost");
        auto message = std::make_unique<sns_client_req_msg_v01>();
        memset(message.get(), 0, sizeof(*message));
        message->payload_len = static_cast<uint32_t>(request.size());
        memcpy(message->payload, request.data(), request.size());
        message->use_jumbo_report_valid = 1;
        message->use_jumbo_report = use_jumbo_report ? 1 : 0;
        sns_client_resp_msg_v01 response = {};
        int error = qmi_client_send_msg_sync(mHandle, SNS_CLIENT_REQ_V01, message.get(),
                                             sizeof(*message), &response, sizeof(response),
                                             kSendTimeoutMs);
        if (error != QMI_NO_ERR) {
            throw std::runtime_error(QmiError("sensor core request failed", error));
        }
        if (response.resp.result != QMI_RESULT_SUCCESS_V01) {
            throw std::runtime_error(
                    QmiError("sensor core refused the request", response.resp.error));
        }
        if (response.result_valid && response.result != 0) {
            throw std::runtime_error("sensor core refused the request (result " +
                                     std::to_string(response.result) + ")");
        }
    }

  private:
    static void OnIndication(qmi_client_type, unsigned int msg_id, void* buffer,
                             unsigned int length, void* data) {
        auto* self = static_cast<Impl*>(data);
        auto indication = std::make_unique<sns_client_jumbo_report_ind_msg_v01>();
        int error = qmi_idl_message_decode(SNS_CLIENT_SVC_get_service_object_v01(),
                                           QMI_IDL_INDICATION, static_cast<uint16_t>(msg_id),
                                           buffer, length, indication.get(), sizeof(*indication));
        if (error != QMI_NO_ERR) {
            LOG(WARNING) << "dropping indication " << msg_id << " that does not decode (" << error
                         << ")";
            return;
        }
        {
            std::lock_guard<std::mutex> lock(self->mDispatch->lock);
            self->mDispatch->events.emplace_back(reinterpret_cast<const char*>(indication->payload),
                                                 indication->payload_len);
        }
        self->mDispatch->wake.notify_all();
    }

    static void OnServiceError(qmi_client_type, qmi_client_error_type error, void* data) {
        LOG(WARNING) << "sensor core service error " << error;
        auto* self = static_cast<Impl*>(data);
        self->mServiceLost = true;
        {
            std::lock_guard<std::mutex> lock(self->mDispatch->lock);
            self->mDispatch->lost = true;
        }
        self->mDispatch->wake.notify_all();
    }

    const std::shared_ptr<Dispatch> mDispatch;
    qmi_client_os_params mOsParams = {};
    qmi_client_type mHandle = nullptr;
    std::atomic<bool> mServiceLost{false};
    std::thread mThread;
};

ssc_connection::ssc_connection(ssc_event_cb event_cb, ssc_error_cb error_cb)
    : mImpl(std::make_unique<Impl>(std::move(event_cb), std::move(error_cb))) {}

ssc_connection::~ssc_connection() = default;

void ssc_connection::send_request(const std::string& request, bool use_jumbo_report) {
    mImpl->send(request, use_jumbo_report);
}
