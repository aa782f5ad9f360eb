#include "sensorcore_sim/RegisterService.h"

#include <android-base/logging.h>
#include <android-base/parseint.h>
#include <android-base/stringprintf.h>

#include "sns_std.pb.h"
#include "snsregrw.pb.h"

namespace sensorcore_sim {

namespace {

std::array<uint8_t, 256> InitialFile() {
    std::array<uint8_t, 256> file;
    for (size_t i = 0; i < file.size(); ++i) file[i] = static_cast<uint8_t>(i);
    return file;
}

// The register transfer itself: |length| bytes from |address| on, wrapping past 0xff.
std::string ReadFrom(const std::array<uint8_t, 256>& file, uint32_t address, uint32_t length) {
    std::string data;
    for (uint32_t i = 0; i < length; ++i) data.push_back(file[(address + i) & 0xff]);
    return data;
}

}  // namespace

const char* const RegisterService::kControlHelp =
        "  registers TYPE ADDR LEN   LEN registers from ADDR of the first present TYPE sensor\n"
        "  register-status N|off     register requests are answered with status N (1 decode,\n"
        "                            2 buffer over 32 bytes, 3 bus failure), not performed\n"
        "  register-error E|off [only]  an error event with error E before each register\n"
        "                            event, or instead of it with 'only'\n"
        "  add-sensor TYPE           one more present sensor of TYPE, with a new SUID\n";

RegisterService::RegisterService(Simulator* simulator) : mSimulator(simulator) {
    mSimulator->addHandler(kRequestId, [this](const Request& request, Reply* reply) {
        return handle(request, reply);
    });
}

void RegisterService::setStatusFault(std::optional<int32_t> status) {
    std::lock_guard<std::mutex> guard(mLock);
    mStatusFault = status;
}

void RegisterService::setErrorFault(std::optional<int32_t> error, bool only) {
    std::lock_guard<std::mutex> guard(mLock);
    mErrorFault = error;
    mErrorOnly = error && only;
}

std::array<uint8_t, 256>& RegisterService::fileOf(const Suid& suid) {
    auto key = std::make_pair(suid.low, suid.high);
    auto it = mFiles.find(key);
    if (it == mFiles.end()) it = mFiles.emplace(key, InitialFile()).first;
    return it->second;
}

std::array<uint8_t, 256> RegisterService::registers(const Suid& suid) const {
    std::lock_guard<std::mutex> guard(mLock);
    auto it = mFiles.find(std::make_pair(suid.low, suid.high));
    return it == mFiles.end() ? InitialFile() : it->second;
}

bool RegisterService::handle(const Request& request, Reply* reply) {
    const Suid suid = request.target();
    std::optional<Sensor> sensor = mSimulator->findSensor(suid);
    if (!sensor || !sensor->present) return false;
    if (!sensor->physical) {
        reply->result = SNS_STD_ERROR_NOT_SUPPORTED;
        return true;
    }

    snsregrw_request in;
    snsregrw_event out;
    const bool decoded = request.message.has_request() &&
                         in.ParseFromString(request.message.request().payload());
    std::lock_guard<std::mutex> guard(mLock);
    if (!decoded) {
        out.set_status(SNSREGRW_STATUS_DECODE_FAILED);
        out.set_register_address(0);
    } else if (in.write_buffer().size() > kMaxWrite) {
        out.set_status(SNSREGRW_STATUS_BUFFER_TOO_LARGE);
        out.set_register_address(in.register_address());
    } else if (mStatusFault) {
        out.set_status(*mStatusFault);
        out.set_register_address(in.register_address());
    } else {
        std::array<uint8_t, 256>& file = fileOf(suid);
        const uint32_t address = in.register_address() & 0xff;
        out.set_status(SNSREGRW_STATUS_SUCCESS);
        out.set_register_address(address);
        if (in.write()) {
            const std::string& bytes = in.write_buffer();
            for (size_t i = 0; i < bytes.size(); ++i) {
                file[(address + i) & 0xff] = static_cast<uint8_t>(bytes[i]);
            }
            out.set_data(in.read_back() ? ReadFrom(file, address, in.length()) : bytes);
        } else {
            out.set_data(ReadFrom(file, address, in.length()));
        }
    }
    LOG(INFO) << "register request to " << sensor->dataType << " " << suid.str() << ": status "
              << out.status();
    if (mErrorFault) {
        sns_std_error_event error;
        error.set_error(*mErrorFault);
        reply->events.push_back(MakeEvent(suid, kErrorEventId, error.SerializeAsString()));
        if (mErrorOnly) return true;
    }
    reply->events.push_back(MakeEvent(suid, kEventId, out.SerializeAsString()));
    return true;
}

sim_common::ControlResult RegisterService::control(const std::vector<std::string>& words,
                                                   std::string* reply) {
    using sim_common::ControlResult;
    const std::string verb = words.empty() ? "" : words[0];
    int32_t number;
    if (verb == "registers") {
        unsigned address, length;
        if (words.size() != 4 || !android::base::ParseUint(words[2], &address, 0xffu) ||
            !android::base::ParseUint(words[3], &length, 256u)) {
            // ParseUint takes "0x" hexadecimal; plain digits are decimal, as everywhere else.
            *reply = "usage: registers TYPE ADDR LEN (ADDR 0x00 to 0xff, LEN 0 to 256)\n";
            return ControlResult::kRefused;
        }
        for (const Sensor& sensor : mSimulator->sensors()) {
            // The sensor a lookup names first.
            if (sensor.dataType != words[1] || !sensor.physical || !sensor.present) continue;
            std::array<uint8_t, 256> file = registers(sensor.suid);
            *reply = android::base::StringPrintf("%s %s [0x%02X]:", words[1].c_str(),
                                                 sensor.suid.str().c_str(), address);
            for (unsigned i = 0; i < length; ++i) {
                *reply += android::base::StringPrintf(" %02X", file[(address + i) & 0xff]);
            }
            *reply += "\n";
            return ControlResult::kDone;
        }
        *reply = "no present physical sensor of data type '" + words[1] + "'\n";
        return ControlResult::kRefused;
    }
    if (verb == "register-status" && words.size() == 2) {
        if (words[1] == "off") {
            setStatusFault(std::nullopt);
            *reply = "register requests are performed\n";
        } else if (android::base::ParseInt(words[1], &number)) {
            setStatusFault(number);
            *reply = android::base::StringPrintf("register requests answer status %d\n", number);
        } else {
            *reply = "usage: register-status N|off\n";
            return ControlResult::kRefused;
        }
        return ControlResult::kDone;
    }
    if (verb == "register-error" && (words.size() == 2 || words.size() == 3)) {
        const bool only = words.size() == 3 && words[2] == "only";
        if (words.size() == 3 && !only) {
            *reply = "usage: register-error E|off [only]\n";
            return ControlResult::kRefused;
        }
        if (words[1] == "off") {
            setErrorFault(std::nullopt);
            *reply = "no error events\n";
            return ControlResult::kDone;
        }
        if (android::base::ParseInt(words[1], &number)) {
            setErrorFault(number, only);
            *reply = android::base::StringPrintf("error event %d %s the register event\n", number,
                                                 only ? "instead of" : "before");
            return ControlResult::kDone;
        }
        *reply = "usage: register-error E|off [only]\n";
        return ControlResult::kRefused;
    }
    if (verb == "add-sensor" && words.size() == 2) {
        Sensor added;
        bool known = false;
        size_t count = 0;
        for (const Sensor& sensor : mSimulator->sensors()) {
            if (sensor.dataType == words[1]) {
                if (!known) added = sensor;
                known = true;
            }
            ++count;
        }
        if (!known) {
            added.dataType = words[1];
            added.name = words[1];
            added.vendor = "sensorcore_sim";
        }
        // A SUID no standard sensor has: "added" in the high word, a counter in the low one.
        added.suid = {0xadd0000000000000ull + count, 0x6164646564000000ull + count};
        added.present = true;
        mSimulator->addSensor(added);
        *reply = "added " + words[1] + " " + added.suid.str() + "\n";
        return ControlResult::kDone;
    }
    return ControlResult::kNotMine;
}

}  // namespace sensorcore_sim
