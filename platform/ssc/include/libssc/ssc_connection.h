// A client connection to the sensor core's client service (QMI service 400).
//
// Every event message the sensor core sends to this client is handed, as serialized bytes of an
// sns_client_event_msg, to the event callback. The callback runs on a thread that belongs to this
// connection (never inside send_request and never on the caller's thread), one event at a time and
// in order; a callback may block, create other connections and send on them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

using ssc_event_cb = std::function<void(const uint8_t* data, size_t size)>;
// Told once when the connection to the service is lost (the service went away or dropped this
// client), on the same thread as the events and after every event received before the loss.
using ssc_error_cb = std::function<void()>;

class ssc_connection {
  public:
    // Connects, waiting a bounded time for the service to be there. Throws std::runtime_error when
    // it cannot be reached.
    explicit ssc_connection(ssc_event_cb event_cb, ssc_error_cb error_cb = nullptr);
    // Closes the connection. Once it returns the callback is not called again; an event callback
    // that is running is waited for, unless the connection is destroyed from its own callback.
    ~ssc_connection();
    ssc_connection(const ssc_connection&) = delete;
    ssc_connection& operator=(const ssc_connection&) = delete;

    // Sends one serialized sns_client_request_msg (at most 1000 bytes) and waits for the service
    // to accept it; with |use_jumbo_report| the service may answer in large indications. Throws
    // std::invalid_argument for an oversized request and std::runtime_error when the service
    // refuses it or cannot be reached.
    void send_request(const std::string& request, bool use_jumbo_report = false);

    class Impl;

  private:
    std::unique_ptr<Impl> mImpl;
};
