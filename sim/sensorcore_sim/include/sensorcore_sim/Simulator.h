/*
 * sensorcore_sim: the sensor core behind its QMI service SNS_CLIENT_SVC (service id 400), for
 * in-process tests and as the program of the same name. Under the device root it serves
 *
 *   /dev/qmi/service-400.0           the QMI service (see platform/qmi)
 *   /dev/sensorcore_sim/control      control commands (see control())
 *
 * Each QMI request 0x20 carries a serialized sns_client_request_msg. The request goes to the
 * handlers registered for its message id, in the order they were added, until one takes it; its
 * reply gives the sensor core's result (in the QMI response) and the events sent to the client
 * afterwards, as report indications (0x21) or, when larger than 1000 bytes and the client asked
 * for them, jumbo report indications (0x22). Built in: the SUID lookup (512 to the lookup sensor)
 * and the attribute request (1 to any sensor). Further handlers (the registry, physical-sensor
 * registers, ...) are added with addHandler, each in a file of its own.
 */
#pragma once

#include <android-base/thread_annotations.h>
#include <android-base/unique_fd.h>
#include <stdint.h>

#include <atomic>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "sensorcore_sim/Sensors.h"
#include "sns_client.pb.h"

namespace qmi_host {
class Service;
}

namespace sensorcore_sim {

class RegisterService;
class RegistrySensor;

inline constexpr const char* kControlPath = "/dev/sensorcore_sim/control";
// The frequency of the simulated system counter that stamps events, in ticks per second.
inline constexpr uint64_t kCounterFrequencyHz = 19200000;
// The counter now: the time since boot in ticks of kCounterFrequencyHz.
uint64_t NowTicks();

struct Request {
    uint64_t client;  // the QMI client id
    sns_client_request_msg message;

    // The sensor the request is addressed to.
    Suid target() const { return {message.suid().suid_low(), message.suid().suid_high()}; }
};

struct Reply {
    // The sensor core's result, sent in the QMI response (0: accepted).
    uint32_t result = 0;
    // Events sent to the client after the response, in order.
    std::vector<sns_client_event_msg> events;
};

// Takes a request (returns true, filling |reply|) or leaves it to the next handler (false).
// Handlers run on the service's thread, one request at a time.
using RequestHandler = std::function<bool(const Request& request, Reply* reply)>;

// How an event is sent: as the size decides (a report up to 1000 bytes, else a jumbo report when
// the client asked for those), or forced to one kind.
enum class Delivery { kAuto, kReport, kJumbo };

// An event message from |suid| holding one event.
sns_client_event_msg MakeEvent(const Suid& suid, uint32_t msgId, const std::string& payload);

class Simulator {
  public:
    Simulator();
    ~Simulator();
    Simulator(const Simulator&) = delete;
    Simulator& operator=(const Simulator&) = delete;

    // Starts the QMI service and the control socket under the device root. 0 or a negative errno.
    int start();
    void stop();

    // The service appears or goes away (its clients see it go); the control socket stays.
    int setServiceUp(bool up);
    bool serviceUp() const;
    // A service error: every client's connection is closed; the service stays.
    void dropClients();
    // While silent, requests are not answered (clients time out).
    void setSilent(bool silent);
    std::vector<uint64_t> clients() const;

    // |msgId| is the sns_client_request_msg message id the handler serves.
    void addHandler(uint32_t msgId, RequestHandler handler);

    // The sensors; changes go through these calls so the service thread sees them safely.
    std::vector<Sensor> sensors() const;
    // Marks every sensor of |dataType| present or not; false when there is none.
    bool setPresent(const std::string& dataType, bool present);
    void addSensor(const Sensor& sensor);
    std::optional<Sensor> findSensor(const Suid& suid) const;
    // The registry sensor's groups and faults.
    RegistrySensor& registry() { return *mRegistry; }

    // Sends |event| to |client| (0: every client). Returns the number of clients it reached.
    int sendEvent(const sns_client_event_msg& event, Delivery delivery = Delivery::kAuto,
                  uint64_t client = 0);
    int sendEventBytes(const std::string& bytes, Delivery delivery, uint64_t client = 0);
    // Faults: an indication whose TLVs do not decode; an event whose bytes do not parse.
    int sendUndecodableIndication(uint64_t client = 0);
    int sendMalformedEvent(uint64_t client = 0);

    // Requests seen (answered or not), and the last one.
    uint64_t requestCount() const;
    uint64_t requestCount(uint32_t msgId) const;
    std::optional<Request> lastRequest() const;
    // Events that could not be sent: too large for a report to a client that wants no jumbo
    // reports, or over 62000 bytes.
    uint64_t droppedEvents() const;

    // From now on the control verb "ready" is done (the program serves all its command line
    // asked for); before, it is refused.
    void setReady() { mReady = true; }

    // Runs one control command (the words of "sensorcore_sim ctl ..."). Returns true with the
    // reply text, or false with an error message.
    bool control(const std::vector<std::string>& words, std::string* reply);
    static const char* const kControlHelp;

  private:
    bool handleQmi(uint64_t client, uint16_t messageId, const void* request, void* response,
                   void* after);
    int deliver(uint64_t client, const std::string& bytes, Delivery delivery);
    std::vector<uint64_t> targets(uint64_t client) const;
    bool lookupSuid(const Request& request, Reply* reply);
    bool readAttributes(const Request& request, Reply* reply);
    std::string status() const;
    void serveControl();

    std::unique_ptr<qmi_host::Service> mService;
    // Physical-sensor registers (message 600) and their control commands.
    std::unique_ptr<RegisterService> mRegisters;
    std::unique_ptr<RegistrySensor> mRegistry;
    std::atomic<bool> mReady{false};
    mutable std::mutex mLock;
    std::vector<Sensor> mSensors GUARDED_BY(mLock);
    std::map<uint32_t, std::vector<RequestHandler>> mHandlers GUARDED_BY(mLock);
    std::map<uint64_t, bool> mWantsJumbo GUARDED_BY(mLock);
    bool mSilent GUARDED_BY(mLock) = false;
    uint64_t mRequests GUARDED_BY(mLock) = 0;
    std::map<uint32_t, uint64_t> mRequestsById GUARDED_BY(mLock);
    std::optional<Request> mLastRequest GUARDED_BY(mLock);
    uint64_t mDroppedEvents GUARDED_BY(mLock) = 0;
    uint64_t mEventsSent GUARDED_BY(mLock) = 0;

    android::base::unique_fd mControlFd;
    android::base::unique_fd mControlWake;
    std::thread mControlThread;
};

}  // namespace sensorcore_sim
