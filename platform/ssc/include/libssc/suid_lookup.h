// Finds sensors by data type through the sensor core's SUID lookup sensor.
//
// Each answer of the lookup sensor is handed to the callback with the data type it names and the
// SUIDs it lists (possibly none), on a thread of the lookup's own connection, once per answer.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "libssc/sensor_uid.h"

class ssc_connection;

using suid_event_cb =
        std::function<void(const std::string& datatype, const std::vector<sensor_uid>& suids)>;

class suid_lookup {
  public:
    // Opens a connection to the sensor core; throws std::runtime_error when it cannot be reached.
    explicit suid_lookup(suid_event_cb cb);
    // Closes the connection (see ~ssc_connection).
    ~suid_lookup();
    suid_lookup(const suid_lookup&) = delete;
    suid_lookup& operator=(const suid_lookup&) = delete;

    // Asks for the sensors of |datatype|: only the default one when |default_only|, else all of
    // them. The answer comes through the callback; a type nobody serves is answered with an empty
    // list. Throws as ssc_connection::send_request does.
    void request_suid(const std::string& datatype, bool default_only = false);

  private:
    void handle_event(const uint8_t* data, size_t size);

    suid_event_cb mCallback;
    std::unique_ptr<ssc_connection> mConnection;
};
