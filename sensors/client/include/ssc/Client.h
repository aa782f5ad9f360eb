/*
 * The standard base of everything that talks to the sensor core through a Connection: builds the
 * sensor core's requests, sends them, and blocks the caller until the subclass's OnEvent has seen
 * the awaited answer, a time-out passes, or the connection reports a reconnection or a loss.
 *
 * A subclass's OnEvent runs on the connection's worker thread: it takes |lock|, sets |status| and
 * calls WakeLocked() when the awaited event has arrived. It must not send through the connection.
 */
#pragma once

#include <android-base/thread_annotations.h>
#include <stdint.h>

#include <condition_variable>
#include <mutex>
#include <string>
#include <vector>

#include "sns_client.pb.h"
#include "ssc/Connection.h"
#include "ssc/SensorUid.h"
#include "ssc/sns_client_qmi_v01.h"

namespace ssc {

// The awaited event arrived but its payload did not parse.
inline constexpr int kMalformedEvent = -2147483647;

class Client : public Connection::IClient {
  public:
    // |connection| is not owned and must outlive the client. The client is registered with it
    // only while it waits.
    explicit Client(Connection* connection);
    ~Client() override;
    Client(const Client&) = delete;
    Client& operator=(const Client&) = delete;

    // The base of every request: addressed to |suid|, from the application processor, delivered
    // waking it; no message id, no std request.
    static sns_client_request_msg MakeRequest(const SensorUid& suid);
    // Message 513 with the sample rate when |rate| > 0, else 514 (NaN included) with rate 0
    // (NaN stays NaN).
    static std::string MakeConfigRequest(const SensorUid& suid, float rate, bool passive);
    // Message 10 with an empty std request.
    static std::string MakeDisableRequest(const SensorUid& suid);
    // Message 515: the factory self test.
    static std::string MakeFactoryTestRequest(const SensorUid& suid);
    // Message 512 to |resampler|: |target| resampled at a fixed |rate|, filtered.
    static std::string MakeResamplerConfigRequest(const SensorUid& resampler,
                                                  const SensorUid& target, float rate);

    // One serialized request through the connection; |response| may be null.
    int SendRequest(const std::string& request, sns_client_resp_msg_v01* response = nullptr);
    // Sends in order and stops at the first failure, returning its code. With |responses|, a
    // zero-filled response is appended for each request before it is sent (not cleared first).
    int SendRequests(const std::vector<std::string>& requests,
                     std::vector<sns_client_resp_msg_v01>* responses = nullptr);
    // Sends |requests| and waits up to |timeout| seconds (none at all when 0 or less) for the
    // subclass to wake it. The send's code when a send fails; -110 on time-out; otherwise
    // |status|: 0, kMalformedEvent, -11 (reconnected meanwhile: the request may be repeated) or
    // -32 (the connection is lost). |responses|, when given, is emptied first.
    int SendRequestsAndWait(const std::vector<std::string>& requests, int timeout,
                            std::vector<sns_client_resp_msg_v01>* responses = nullptr);

    void OnReconnect() override;
    void OnDisconnect() override;

  protected:
    // Wakes the waiter with the current |status|.
    void WakeLocked() REQUIRES(lock);

    std::condition_variable cond;
    Connection* const connection;
    std::mutex lock;
    // -19 until something answers.
    int32_t status GUARDED_BY(lock) = -19;

  private:
    // Set by WakeLocked, so a spurious wake-up of |cond| is not taken for an answer.
    bool woken GUARDED_BY(lock) = false;
};

}  // namespace ssc
