#define LOG_TAG "sensorcore_sim"

#include "sensorcore_sim/Simulator.h"

#include <android-base/logging.h>
#include <android-base/parseint.h>
#include <android-base/stringprintf.h>
#include <errno.h>
#include <poll.h>
#include <string.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <time.h>
#include <unistd.h>

#include <filesystem>
#include <sstream>

#include "platform/DevicePath.h"
#include "qmi/HostService.h"
#include "sensorcore_sim/RegisterService.h"
#include "sensorcore_sim/RegistrySensor.h"
#include "sim_common/ControlSocket.h"
#include "sns_std.pb.h"
#include "sns_std_sensor.pb.h"
#include "sns_suid.pb.h"
#include "ssc/sns_client_qmi_v01.h"

namespace sensorcore_sim {

namespace {

constexpr uint32_t kSensorEventId = 1025;

}  // namespace

uint64_t NowTicks() {
    timespec now;
    clock_gettime(CLOCK_BOOTTIME, &now);
    return static_cast<uint64_t>(now.tv_sec) * kCounterFrequencyHz +
           static_cast<uint64_t>(now.tv_nsec) * kCounterFrequencyHz / 1000000000ull;
}

sns_client_event_msg MakeEvent(const Suid& suid, uint32_t msgId, const std::string& payload) {
    sns_client_event_msg message;
    message.mutable_suid()->set_suid_low(suid.low);
    message.mutable_suid()->set_suid_high(suid.high);
    auto* event = message.add_events();
    event->set_msg_id(msgId);
    event->set_timestamp(NowTicks());
    event->set_payload(payload);
    return message;
}

const char* const Simulator::kControlHelp =
        "  help                      this list\n"
        "  status                    service state, clients, counters\n"
        "  ready                     done once the program serves all it was asked to (what\n"
        "                            sensorcore_sim --wait-ready waits for)\n"
        "  service on|off            the QMI service appears or goes away\n"
        "  drop                      a service error: every client's connection is closed\n"
        "  silent on|off             requests go unanswered (clients time out)\n"
        "  sensors                   one line per sensor: SUID, data type, name, present\n"
        "  present TYPE on|off       the sensors of a data type appear or disappear\n"
        "  event BYTES [report|jumbo]  sends every client an event whose payload is BYTES long\n"
        "  garbage-indication        sends every client an indication that does not decode\n"
        "  malformed-event           sends every client an event that does not parse\n"
        "  registry-fault none|malformed|unconfirmed|lost|failed|other-group-first\n"
        "                            how the registry sensor misbehaves from now on\n";

Simulator::Simulator() : mSensors(StandardSensors()) {
    mService = std::make_unique<qmi_host::Service>(
            SNS_CLIENT_SVC_get_service_object_v01(), 0,
            [this](uint64_t client, uint16_t messageId, const void* request, void* response,
                   std::vector<qmi_host::Service::Indication>* after) {
                return handleQmi(client, messageId, request, response, after);
            });
    addHandler(SNS_SUID_MSGID_SNS_SUID_REQ,
               [this](const Request& request, Reply* reply) { return lookupSuid(request, reply); });
    addHandler(SNS_STD_MSGID_SNS_STD_ATTR_REQ, [this](const Request& request, Reply* reply) {
        return readAttributes(request, reply);
    });
    mRegisters = std::make_unique<RegisterService>(this);
    mRegistry = std::make_unique<RegistrySensor>(this);
}

Simulator::~Simulator() {
    stop();
}

int Simulator::start() {
    int result = mService->start();
    if (result != 0) return result;
    std::string path = platform::DevicePath(kControlPath);
    std::error_code ignored;
    std::filesystem::create_directories(std::filesystem::path(path).parent_path(), ignored);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    if (path.size() >= sizeof(address.sun_path)) {
        mService->stop();
        return -ENAMETOOLONG;
    }
    memcpy(address.sun_path, path.c_str(), path.size() + 1);
    mControlFd.reset(socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0));
    mControlWake.reset(eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK));
    unlink(path.c_str());
    if (!mControlFd.ok() || !mControlWake.ok() ||
        bind(mControlFd.get(), reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0 ||
        listen(mControlFd.get(), 4) != 0) {
        result = -errno;
        mControlFd.reset();
        mService->stop();
        return result;
    }
    mControlThread = std::thread(&Simulator::serveControl, this);
    return 0;
}

void Simulator::stop() {
    if (mControlThread.joinable()) {
        uint64_t one = 1;
        (void)!write(mControlWake.get(), &one, sizeof(one));
        mControlThread.join();
        unlink(platform::DevicePath(kControlPath).c_str());
        mControlFd.reset();
        mControlWake.reset();
    }
    mService->stop();
}

int Simulator::setServiceUp(bool up) {
    if (!up) {
        mService->stop();
        return 0;
    }
    int result = mService->start();
    return result == -EALREADY ? 0 : result;
}

bool Simulator::serviceUp() const {
    return mService->running();
}

void Simulator::dropClients() {
    mService->dropClients();
}

void Simulator::setSilent(bool silent) {
    std::lock_guard<std::mutex> guard(mLock);
    mSilent = silent;
}

std::vector<uint64_t> Simulator::clients() const {
    return mService->clients();
}

void Simulator::addHandler(uint32_t msgId, RequestHandler handler) {
    std::lock_guard<std::mutex> guard(mLock);
    mHandlers[msgId].push_back(std::move(handler));
}

std::vector<Sensor> Simulator::sensors() const {
    std::lock_guard<std::mutex> guard(mLock);
    return mSensors;
}

bool Simulator::setPresent(const std::string& dataType, bool present) {
    std::lock_guard<std::mutex> guard(mLock);
    bool found = false;
    for (Sensor& sensor : mSensors) {
        if (sensor.dataType != dataType) continue;
        sensor.present = present;
        found = true;
    }
    return found;
}

void Simulator::addSensor(const Sensor& sensor) {
    std::lock_guard<std::mutex> guard(mLock);
    mSensors.push_back(sensor);
}

std::optional<Sensor> Simulator::findSensor(const Suid& suid) const {
    std::lock_guard<std::mutex> guard(mLock);
    for (const Sensor& sensor : mSensors) {
        if (sensor.suid == suid) return sensor;
    }
    return std::nullopt;
}

uint64_t Simulator::requestCount() const {
    std::lock_guard<std::mutex> guard(mLock);
    return mRequests;
}

uint64_t Simulator::requestCount(uint32_t msgId) const {
    std::lock_guard<std::mutex> guard(mLock);
    auto it = mRequestsById.find(msgId);
    return it == mRequestsById.end() ? 0 : it->second;
}

std::optional<Request> Simulator::lastRequest() const {
    std::lock_guard<std::mutex> guard(mLock);
    return mLastRequest;
}

uint64_t Simulator::droppedEvents() const {
    std::lock_guard<std::mutex> guard(mLock);
    return mDroppedEvents;
}

namespace {

// Builds the indication that carries |bytes|, or returns false when it cannot be sent that way.
bool BuildIndication(const qmi_host::Service& service, uint64_t client, const std::string& bytes,
                     bool jumbo, qmi_host::Service::Indication* out) {
    if (!jumbo) {
        if (bytes.size() > SNS_CLIENT_REPORT_LEN_MAX_V01) return false;
        sns_client_report_ind_msg_v01 report{};
        report.client_id = client;
        report.payload_len = bytes.size();
        memcpy(report.payload, bytes.data(), bytes.size());
        return service.encodeIndication(SNS_CLIENT_REPORT_IND_V01, &report, sizeof(report), out);
    }
    if (bytes.size() > SNS_CLIENT_JUMBO_REPORT_LEN_MAX_V01) return false;
    auto report = std::make_unique<sns_client_jumbo_report_ind_msg_v01>();
    report->client_id = client;
    report->payload_len = bytes.size();
    memcpy(report->payload, bytes.data(), bytes.size());
    return service.encodeIndication(SNS_CLIENT_JUMBO_REPORT_IND_V01, report.get(), sizeof(*report),
                                    out);
}

}  // namespace

bool Simulator::handleQmi(uint64_t client, uint16_t messageId, const void* request, void* response,
                          void* afterList) {
    auto* after = static_cast<std::vector<qmi_host::Service::Indication>*>(afterList);
    auto* answer = static_cast<sns_client_resp_msg_v01*>(response);
    answer->client_id_valid = 1;
    answer->client_id = client;
    if (messageId != SNS_CLIENT_REQ_V01) {
        answer->resp.result = QMI_RESULT_FAILURE_V01;
        answer->resp.error = QMI_ERR_NOT_SUPPORTED_V01;
        return true;
    }
    const auto* in = static_cast<const sns_client_req_msg_v01*>(request);
    Request decoded{client, {}};
    bool parsed = decoded.message.ParseFromArray(in->payload, in->payload_len);
    std::vector<RequestHandler> handlers;
    bool wantsJumbo;
    {
        std::lock_guard<std::mutex> guard(mLock);
        ++mRequests;
        wantsJumbo = mWantsJumbo[client] = in->use_jumbo_report_valid && in->use_jumbo_report;
        if (parsed) {
            ++mRequestsById[decoded.message.msg_id()];
            mLastRequest = decoded;
            handlers = mHandlers[decoded.message.msg_id()];
        }
        if (mSilent) return false;
    }
    if (!parsed) {
        LOG(WARNING) << "client " << client << ": a request that does not parse";
        answer->resp.result = QMI_RESULT_FAILURE_V01;
        answer->resp.error = QMI_ERR_MALFORMED_MSG_V01;
        return true;
    }
    Reply reply;
    bool taken = false;
    for (const RequestHandler& handler : handlers) {
        if ((taken = handler(decoded, &reply))) break;
    }
    if (!taken) {
        LOG(INFO) << "client " << client << ": nobody serves message " << decoded.message.msg_id();
        reply.result = SNS_STD_ERROR_NOT_SUPPORTED;
    }
    answer->result_valid = 1;
    answer->result = reply.result;
    for (const sns_client_event_msg& event : reply.events) {
        std::string bytes = event.SerializeAsString();
        qmi_host::Service::Indication indication;
        if (!BuildIndication(*mService, client, bytes,
                             bytes.size() > SNS_CLIENT_REPORT_LEN_MAX_V01 && wantsJumbo,
                             &indication)) {
            std::lock_guard<std::mutex> guard(mLock);
            ++mDroppedEvents;
            continue;
        }
        after->push_back(std::move(indication));
    }
    std::lock_guard<std::mutex> guard(mLock);
    mEventsSent += after->size();
    return true;
}

std::vector<uint64_t> Simulator::targets(uint64_t client) const {
    if (client != 0) return {client};
    return mService->clients();
}

int Simulator::deliver(uint64_t client, const std::string& bytes, Delivery delivery) {
    bool jumbo = delivery == Delivery::kJumbo;
    if (delivery == Delivery::kAuto && bytes.size() > SNS_CLIENT_REPORT_LEN_MAX_V01) {
        // A client that has not sent a request yet has not refused jumbo reports.
        std::lock_guard<std::mutex> guard(mLock);
        auto it = mWantsJumbo.find(client);
        jumbo = it == mWantsJumbo.end() || it->second;
    }
    qmi_host::Service::Indication indication;
    if (!BuildIndication(*mService, client, bytes, jumbo, &indication) ||
        mService->sendIndication(client, indication) != 0) {
        std::lock_guard<std::mutex> guard(mLock);
        ++mDroppedEvents;
        return 0;
    }
    std::lock_guard<std::mutex> guard(mLock);
    ++mEventsSent;
    return 1;
}

int Simulator::sendEvent(const sns_client_event_msg& event, Delivery delivery, uint64_t client) {
    return sendEventBytes(event.SerializeAsString(), delivery, client);
}

int Simulator::sendEventBytes(const std::string& bytes, Delivery delivery, uint64_t client) {
    int reached = 0;
    for (uint64_t target : targets(client)) reached += deliver(target, bytes, delivery);
    return reached;
}

int Simulator::sendUndecodableIndication(uint64_t client) {
    // A payload TLV whose count says more bytes than it carries.
    qmi_host::Service::Indication indication{
            SNS_CLIENT_REPORT_IND_V01,
            {0x01, 8, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0x02, 4, 0, 0xe8, 0x03, 'x', 'y'}};
    int reached = 0;
    for (uint64_t target : targets(client)) {
        if (mService->sendIndication(target, indication) == 0) ++reached;
    }
    return reached;
}

int Simulator::sendMalformedEvent(uint64_t client) {
    // A field of wire type 7, which no message can hold.
    return sendEventBytes(std::string("\x0f\xff\xff", 3), Delivery::kReport, client);
}

bool Simulator::lookupSuid(const Request& request, Reply* reply) {
    const Suid lookup = LookupSensorSuid();
    if (!(request.target() == lookup)) return false;
    sns_suid_req query;
    if (!query.ParseFromString(request.message.request().payload())) {
        reply->result = SNS_STD_ERROR_INVALID_VALUE;
        return true;
    }
    sns_suid_event answer;
    answer.set_data_type(query.data_type());
    for (const Sensor& sensor : sensors()) {
        if (!sensor.present || sensor.dataType != query.data_type()) continue;
        auto* suid = answer.add_suid();
        suid->set_suid_low(sensor.suid.low);
        suid->set_suid_high(sensor.suid.high);
        if (query.default_only()) break;
    }
    reply->events.push_back(
            MakeEvent(lookup, SNS_SUID_MSGID_SNS_SUID_EVENT, answer.SerializeAsString()));
    return true;
}

bool Simulator::readAttributes(const Request& request, Reply* reply) {
    std::optional<Sensor> sensor = findSensor(request.target());
    if (!sensor || !sensor->present) return false;
    sns_std_attr_event attributes;
    auto add = [&attributes](int id) {
        auto* attribute = attributes.add_attributes();
        attribute->set_attr_id(id);
        return attribute->mutable_value()->add_values();
    };
    add(SNS_STD_SENSOR_ATTRID_NAME)->set_str(sensor->name);
    add(SNS_STD_SENSOR_ATTRID_VENDOR)->set_str(sensor->vendor);
    add(SNS_STD_SENSOR_ATTRID_TYPE)->set_str(sensor->dataType);
    add(SNS_STD_SENSOR_ATTRID_AVAILABLE)->set_boolean(true);
    add(SNS_STD_SENSOR_ATTRID_VERSION)->set_sint(1);
    add(SNS_STD_SENSOR_ATTRID_PHYSICAL_SENSOR)->set_boolean(sensor->physical);
    add(SNS_STD_SENSOR_ATTRID_HW_ID)->set_sint(sensor->hwId);
    add(SNS_STD_SENSOR_ATTRID_STREAM_TYPE)
            ->set_sint(sensor->rates.empty() ? SNS_STD_SENSOR_STREAM_TYPE_ON_CHANGE
                                             : SNS_STD_SENSOR_STREAM_TYPE_STREAMING);
    if (!sensor->rates.empty()) {
        auto* rates = attributes.add_attributes();
        rates->set_attr_id(SNS_STD_SENSOR_ATTRID_RATES);
        for (float rate : sensor->rates) rates->mutable_value()->add_values()->set_flt(rate);
    }
    reply->events.push_back(MakeEvent(sensor->suid, SNS_STD_MSGID_SNS_STD_ATTR_EVENT,
                                      attributes.SerializeAsString()));
    return true;
}

std::string Simulator::status() const {
    std::ostringstream out;
    std::vector<uint64_t> ids = mService->clients();
    std::lock_guard<std::mutex> guard(mLock);
    out << "service: " << (mService->running() ? "up" : "down") << (mSilent ? " (silent)" : "")
        << "\nclients: " << ids.size() << "\nrequests: " << mRequests;
    for (auto& [id, count] : mRequestsById) out << " [" << id << "]=" << count;
    out << "\nevents sent: " << mEventsSent << "\nevents dropped: " << mDroppedEvents
        << "\nbad QMI requests: " << mService->badRequests() << "\nsensors: " << mSensors.size()
        << "\n";
    return out.str();
}

bool Simulator::control(const std::vector<std::string>& words, std::string* reply) {
    auto onOff = [&](size_t index, bool* value) {
        if (words.size() <= index || (words[index] != "on" && words[index] != "off")) return false;
        *value = words[index] == "on";
        return true;
    };
    const std::string verb = words.empty() ? "" : words[0];
    bool flag;
    if (verb == "help") {
        *reply = std::string(kControlHelp) + RegisterService::kControlHelp;
    } else if (verb == "status") {
        *reply = status();
    } else if (verb == sim_common::kReadyVerb && words.size() == 1) {
        *reply = mReady ? "ready\n" : "not ready\n";
        return mReady;
    } else if (verb == "service" && onOff(1, &flag)) {
        int result = setServiceUp(flag);
        if (result != 0) {
            *reply = android::base::StringPrintf("cannot start the service: %s\n",
                                                 strerror(-result));
            return false;
        }
        *reply = flag ? "service up\n" : "service down\n";
    } else if (verb == "drop") {
        size_t count = clients().size();
        dropClients();
        *reply = android::base::StringPrintf("dropped %zu client(s)\n", count);
    } else if (verb == "silent" && onOff(1, &flag)) {
        setSilent(flag);
        *reply = flag ? "requests go unanswered\n" : "requests are answered\n";
    } else if (verb == "sensors") {
        for (const Sensor& sensor : sensors()) {
            *reply += android::base::StringPrintf("%s %s \"%s\"%s\n", sensor.suid.str().c_str(),
                                                  sensor.dataType.c_str(), sensor.name.c_str(),
                                                  sensor.present ? "" : " (absent)");
        }
    } else if (verb == "present" && words.size() == 3 && onOff(2, &flag)) {
        if (!setPresent(words[1], flag)) {
            *reply = "no sensor of data type '" + words[1] + "'\n";
            return false;
        }
        *reply = words[1] + (flag ? " present\n" : " absent\n");
    } else if (verb == "event" && words.size() >= 2 && words.size() <= 3) {
        unsigned size;
        Delivery delivery = Delivery::kAuto;
        if (words.size() == 3) {
            if (words[2] != "report" && words[2] != "jumbo") {
                *reply = "bad delivery '" + words[2] + "' (report or jumbo)\n";
                return false;
            }
            delivery = words[2] == "report" ? Delivery::kReport : Delivery::kJumbo;
        }
        if (!android::base::ParseUint(words[1], &size, 62000u)) {
            *reply = "bad size '" + words[1] + "' (0 to 62000)\n";
            return false;
        }
        Suid from = sensors().front().suid;
        int reached = sendEvent(MakeEvent(from, kSensorEventId, std::string(size, 'x')), delivery);
        *reply = android::base::StringPrintf("sent to %d client(s)\n", reached);
    } else if (verb == "garbage-indication") {
        *reply = android::base::StringPrintf("sent to %d client(s)\n", sendUndecodableIndication());
    } else if (verb == "malformed-event") {
        *reply = android::base::StringPrintf("sent to %d client(s)\n", sendMalformedEvent());
    } else if (sim_common::ControlResult result = mRegisters->control(words, reply);
               result != sim_common::ControlResult::kNotMine) {
        return result == sim_common::ControlResult::kDone;
    } else if (sim_common::ControlResult result = mRegistry->control(words, reply);
               result != sim_common::ControlResult::kNotMine) {
        return result == sim_common::ControlResult::kDone;
    } else {
        *reply = "unknown or malformed command; commands:\n" + std::string(kControlHelp) +
                 RegisterService::kControlHelp;
        return false;
    }
    return true;
}

void Simulator::serveControl() {
    while (true) {
        pollfd fds[2] = {{mControlWake.get(), POLLIN, 0}, {mControlFd.get(), POLLIN, 0}};
        if (poll(fds, 2, -1) < 0) {
            if (errno == EINTR) continue;
            return;
        }
        if (fds[0].revents != 0) return;
        android::base::unique_fd fd(accept4(mControlFd.get(), nullptr, nullptr, SOCK_CLOEXEC));
        if (!fd.ok()) continue;
        // A controller that stalls holds up only the control socket, and for two seconds at most.
        timeval limit{2, 0};
        setsockopt(fd.get(), SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof(limit));
        setsockopt(fd.get(), SOL_SOCKET, SO_SNDTIMEO, &limit, sizeof(limit));
        char packet[sim_common::kControlMax];
        ssize_t n = recv(fd.get(), packet, sizeof(packet), 0);
        if (n <= 0) continue;
        std::string reply;
        bool ok = control(sim_common::ParseControlWords(packet, n), &reply);
        const std::string answer = sim_common::ControlAnswer(ok, reply);
        send(fd.get(), answer.data(), answer.size(), MSG_NOSIGNAL);
    }
}

}  // namespace sensorcore_sim
