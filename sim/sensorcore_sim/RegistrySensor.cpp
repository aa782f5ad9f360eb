#define LOG_TAG "sensorcore_sim"

#include "sensorcore_sim/RegistrySensor.h"

#include <android-base/file.h>
#include <android-base/logging.h>
#include <android-base/unique_fd.h>
#include <errno.h>
#include <google/protobuf/io/coded_stream.h>
#include <google/protobuf/text_format.h>
#include <stdlib.h>
#include <unistd.h>

#include <filesystem>

#include "platform/DevicePath.h"
#include "sns_std.pb.h"

namespace sensorcore_sim {

namespace {

constexpr size_t kMaxGroupName = 200;
// Messages nested in a group, at most: the binary parser's default limit, less the read event's
// (or write request's) own level that holds the group.
const int kMaxGroupDepth = google::protobuf::io::CodedInputStream::GetDefaultRecursionLimit() - 1;

const struct {
    const char* name;
    RegistrySensor::Fault fault;
} kFaults[] = {
        {"none", RegistrySensor::Fault::kNone},
        {"malformed", RegistrySensor::Fault::kMalformedEvent},
        {"unconfirmed", RegistrySensor::Fault::kWriteUnconfirmed},
        {"lost", RegistrySensor::Fault::kWriteLost},
        {"failed", RegistrySensor::Fault::kWriteFailed},
        {"other-group-first", RegistrySensor::Fault::kOtherGroupFirst},
};

// Bytes that no message can hold (a field of wire type 7).
const std::string kMalformed("\x0f\xff\xff", 3);

std::string WithoutTrailingZeros(std::string name) {
    while (!name.empty() && name.back() == '\0') name.pop_back();
    return name;
}

}  // namespace

RegistrySensor::RegistrySensor(Simulator* simulator) : mSimulator(simulator) {
    simulator->addHandler(
            512, [this](const Request& request, Reply* reply) { return read(request, reply); });
    simulator->addHandler(
            513, [this](const Request& request, Reply* reply) { return write(request, reply); });
}

void RegistrySensor::setFault(Fault fault) {
    std::lock_guard<std::mutex> guard(mLock);
    mFault = fault;
}

RegistrySensor::Fault RegistrySensor::fault() const {
    std::lock_guard<std::mutex> guard(mLock);
    return mFault;
}

void RegistrySensor::setFailedWriteStatus(int32_t status) {
    std::lock_guard<std::mutex> guard(mLock);
    mFailedWriteStatus = status;
}

std::optional<std::string> RegistrySensor::GroupFile(const std::string& name) {
    const std::string text = WithoutTrailingZeros(name);
    if (text.empty() || text.size() > kMaxGroupName || text[0] == '.' ||
        text.find('/') != std::string::npos || text.find('\0') != std::string::npos) {
        return std::nullopt;
    }
    return platform::DevicePath(kRegistryDir) + text;
}

std::optional<sns_registry_data> RegistrySensor::group(const std::string& name) const {
    std::optional<std::string> file = GroupFile(name);
    std::string text;
    if (!file || !android::base::ReadFileToString(*file, &text)) return std::nullopt;
    // A group nested deeper than a client's parser takes could be stored in the file but never
    // delivered; it cannot come from a write either, whose request the same limit bounds.
    google::protobuf::TextFormat::Parser parser;
    parser.SetRecursionLimit(kMaxGroupDepth);
    sns_registry_data data;
    if (!parser.ParseFromString(text, &data)) {
        LOG(WARNING) << "registry group file " << *file << " does not parse";
        return std::nullopt;
    }
    return data;
}

bool RegistrySensor::addressedToRegistry(const Request& request) const {
    std::optional<Sensor> sensor = mSimulator->findSensor(request.target());
    return sensor && sensor->present && sensor->dataType == "registry";
}

bool RegistrySensor::read(const Request& request, Reply* reply) {
    if (!addressedToRegistry(request)) return false;
    const Suid from = request.target();
    sns_registry_read_req query;
    if (!query.ParseFromString(request.message.request().payload()) || !GroupFile(query.name())) {
        reply->result = SNS_STD_ERROR_INVALID_VALUE;
        return true;
    }
    const Fault now = fault();
    if (now == Fault::kMalformedEvent) {
        reply->events.push_back(
                MakeEvent(from, SNS_REGISTRY_MSGID_SNS_REGISTRY_READ_EVENT, kMalformed));
        return true;
    }
    sns_client_event_msg message;
    if (now == Fault::kOtherGroupFirst) {
        sns_registry_read_event other;
        other.set_name(WithoutTrailingZeros(query.name()) + ".other" + std::string(1, '\0'));
        other.mutable_data();
        message = MakeEvent(from, SNS_REGISTRY_MSGID_SNS_REGISTRY_READ_EVENT,
                            other.SerializeAsString());
    }
    sns_registry_read_event answer;
    answer.set_name(query.name());
    // A group never written reads as empty.
    *answer.mutable_data() = group(query.name()).value_or(sns_registry_data());
    sns_client_event_msg own =
            MakeEvent(from, SNS_REGISTRY_MSGID_SNS_REGISTRY_READ_EVENT, answer.SerializeAsString());
    if (message.events_size() == 0) {
        message = own;
    } else {
        *message.add_events() = own.events(0);
    }
    reply->events.push_back(message);
    return true;
}

bool RegistrySensor::write(const Request& request, Reply* reply) {
    if (!addressedToRegistry(request)) return false;
    const Suid from = request.target();
    sns_registry_write_req query;
    if (!query.ParseFromString(request.message.request().payload())) {
        reply->result = SNS_STD_ERROR_INVALID_VALUE;
        return true;
    }
    const Fault now = fault();
    if (now == Fault::kMalformedEvent) {
        reply->events.push_back(
                MakeEvent(from, SNS_REGISTRY_MSGID_SNS_REGISTRY_WRITE_EVENT, kMalformed));
        return true;
    }
    if (now == Fault::kWriteLost) return true;
    std::optional<std::string> file = GroupFile(query.name());
    bool written = false;
    if (!file) {
        LOG(WARNING) << "client " << request.client << ": registry group name refused";
    } else if (now != Fault::kWriteFailed) {
        written = store(*file, query.data());
    }
    if (now == Fault::kWriteUnconfirmed) return true;
    sns_registry_write_event answer;
    if (written) {
        answer.set_status(SNS_REGISTRY_WRITE_STATUS_SUCCESS);
    } else {
        std::lock_guard<std::mutex> guard(mLock);
        answer.set_status(mFailedWriteStatus);
    }
    reply->events.push_back(MakeEvent(from, SNS_REGISTRY_MSGID_SNS_REGISTRY_WRITE_EVENT,
                                      answer.SerializeAsString()));
    return true;
}

bool RegistrySensor::store(const std::string& file, const sns_registry_data& data) {
    std::string text;
    if (!google::protobuf::TextFormat::PrintToString(data, &text)) return false;
    std::error_code error;
    const std::filesystem::path directory = std::filesystem::path(file).parent_path();
    std::filesystem::create_directories(directory, error);
    // Written aside and renamed, so a reader never sees half a group.
    std::string temporary = (directory / ".write-XXXXXX").string();
    android::base::unique_fd fd(mkstemp(temporary.data()));
    if (!fd.ok()) {
        PLOG(ERROR) << "cannot write registry group " << file;
        return false;
    }
    bool ok = android::base::WriteStringToFd(text, fd.get()) && fsync(fd.get()) == 0;
    fd.reset();
    if (!ok || rename(temporary.c_str(), file.c_str()) != 0) {
        PLOG(ERROR) << "cannot write registry group " << file;
        unlink(temporary.c_str());
        return false;
    }
    return true;
}

sim_common::ControlResult RegistrySensor::control(const std::vector<std::string>& words,
                                                  std::string* reply) {
    if (words.empty() || words[0] != "registry-fault") return sim_common::ControlResult::kNotMine;
    if (words.size() == 2) {
        for (const auto& each : kFaults) {
            if (words[1] != each.name) continue;
            setFault(each.fault);
            return sim_common::CommandDone(reply, std::string("registry fault: ") + each.name);
        }
    }
    return sim_common::RefuseCommand(
            reply,
            "usage: registry-fault none|malformed|unconfirmed|lost|failed|other-group-first");
}

}  // namespace sensorcore_sim
