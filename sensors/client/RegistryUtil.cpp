#include "ssc/RegistryUtil.h"

#include <errno.h>
#include <string.h>

#include "ssc/Log.h"
#include "ssc/SuidUtil.h"

namespace ssc {

namespace {

constexpr int kRegistryTimeoutSeconds = 3;
constexpr int kWriteAttempts = 3;

// A name up to its first zero byte.
std::string Text(const std::string& name) {
    return name.substr(0, name.find('\0'));
}

std::string Stored(const std::string& name) {
    return name + std::string(1, '\0');
}

void RaiseVersion(RegistryUtil::Item* item) {
    item->set_version(item->has_version() ? item->version() + 1 : 1);
}

}  // namespace

int RegistryUtil::LookupSuid() {
    if (registry_suid != SensorUid()) return 0;
    SuidUtil lookup(connection);
    std::vector<SensorUid> suids;
    int result = lookup.Lookup("registry", &suids);
    if (result != 0) return result;
    if (suids.empty()) {
        log(LOG_LEVEL_ERROR, "Unable to look up registry sensor");
        return -ENOENT;
    }
    registry_suid = suids[0];
    return 0;
}

int RegistryUtil::Read(const std::string& name, sns_registry_data* data) {
    log(LOG_LEVEL_DEBUG, "Reading registry group '%s'", name.c_str());
    int result = LookupSuid();
    if (result != 0) return result;
    {
        std::lock_guard<std::mutex> guard(lock);
        group = name;
    }
    sns_registry_read_req query;
    query.set_name(Stored(name));
    sns_client_request_msg request = MakeRequest(registry_suid);
    request.set_msg_id(SNS_REGISTRY_MSGID_SNS_REGISTRY_READ_REQ);
    request.mutable_request()->set_payload(query.SerializeAsString());
    result = SendRequestsAndWait({request.SerializeAsString()}, kRegistryTimeoutSeconds);
    if (result == -ETIMEDOUT) {
        log(LOG_LEVEL_ERROR, "Timed out reading registry");
    } else if (result == 0 && data != nullptr) {
        std::lock_guard<std::mutex> guard(lock);
        *data = read_event.data();
    }
    return result;
}

int RegistryUtil::TryWrite(const std::string& name, const sns_registry_data& data) {
    log(LOG_LEVEL_DEBUG, "Writing registry group '%s'", name.c_str());
    int result = LookupSuid();
    if (result != 0) return result;
    sns_registry_write_req write;
    write.set_name(Stored(name));
    *write.mutable_data() = data;
    sns_client_request_msg request = MakeRequest(registry_suid);
    request.set_msg_id(SNS_REGISTRY_MSGID_SNS_REGISTRY_WRITE_REQ);
    request.mutable_request()->set_payload(write.SerializeAsString());
    return SendRequestsAndWait({request.SerializeAsString()}, kRegistryTimeoutSeconds);
}

int RegistryUtil::Write(const std::string& name, const sns_registry_data& data,
                        const std::string* verify_group, const sns_registry_data* verify_data) {
    const std::string& check_group = verify_group != nullptr ? *verify_group : name;
    const sns_registry_data& check_data = verify_data != nullptr ? *verify_data : data;
    for (int attempt = 1;; ++attempt) {
        int result = TryWrite(name, data);
        if (result != -ETIMEDOUT) return result;
        // Unconfirmed: it may have taken effect all the same.
        sns_registry_data stored;
        int read = Read(check_group, &stored);
        if (read == 0 && CompareData(stored, check_data)) return 0;
        if (attempt == kWriteAttempts) {
            log(LOG_LEVEL_ERROR, "Failed to verify registry write after %d attempts",
                kWriteAttempts);
            return read != 0 ? read : kRegistryWriteFailed;
        }
    }
}

void RegistryUtil::OnEvent(const sns_client_event_msg& message) {
    std::lock_guard<std::mutex> guard(lock);
    status = 0;
    for (const sns_client_event_msg::sns_client_event& each : message.events()) {
        if (each.msg_id() == SNS_REGISTRY_MSGID_SNS_REGISTRY_READ_EVENT) {
            if (!read_event.ParseFromString(each.payload())) {
                log(LOG_LEVEL_ERROR, "Received malformed registry read event");
                status = kMalformedEvent;
                WakeLocked();
                return;
            }
            log(LOG_LEVEL_DEBUG, "Got registry read event for '%s'",
                Text(read_event.name()).c_str());
            if (Text(read_event.name()) != Text(group)) continue;
            WakeLocked();
            return;
        }
        if (each.msg_id() == SNS_REGISTRY_MSGID_SNS_REGISTRY_WRITE_EVENT) {
            if (!write_event.ParseFromString(each.payload())) {
                log(LOG_LEVEL_ERROR, "Received malformed registry write event");
                status = kMalformedEvent;
            } else if (write_event.status() != SNS_REGISTRY_WRITE_STATUS_SUCCESS) {
                log(LOG_LEVEL_ERROR, "Failed to write registry");
                status = kRegistryWriteFailed;
            }
            WakeLocked();
            return;
        }
    }
}

bool RegistryUtil::CompareData(const sns_registry_data& a, const sns_registry_data& b) {
    if (a.items_size() != b.items_size()) return false;
    for (int i = 0; i < a.items_size(); ++i) {
        const Item& x = a.items(i);
        const Item& y = b.items(i);
        if (x.name() != y.name() || x.value_case() != y.value_case() ||
            x.has_version() != y.has_version() || x.version() != y.version()) {
            return false;
        }
        switch (x.value_case()) {
            case Item::kSubgroup:
                if (!CompareData(x.subgroup(), y.subgroup())) return false;
                break;
            case Item::kStr:
                if (x.str() != y.str()) return false;
                break;
            case Item::kFlt:
                if (!(x.flt() == y.flt())) return false;
                break;
            case Item::kSint:
                if (x.sint() != y.sint()) return false;
                break;
            case Item::VALUE_NOT_SET:
                break;
        }
    }
    return true;
}

RegistryUtil::Item* RegistryUtil::FindDataItem(const std::string& name, sns_registry_data* data) {
    if (data == nullptr) {
        log(LOG_LEVEL_ERROR, "Cannot find \"%s\" in null registry data", name.c_str());
        return nullptr;
    }
    const std::string wanted = Text(name);
    for (Item& item : *data->mutable_items()) {
        if (Text(item.name()) == wanted) return &item;
    }
    return nullptr;
}

RegistryUtil::Item* RegistryUtil::GetIncrementedDataItem(const std::string& name,
                                                         sns_registry_data* data) {
    if (data == nullptr) {
        log(LOG_LEVEL_ERROR, "Cannot get \"%s\" from null registry data", name.c_str());
        return nullptr;
    }
    Item* item = FindDataItem(name, data);
    if (item != nullptr) {
        RaiseVersion(item);
        return item;
    }
    item = data->add_items();
    item->set_name(Stored(Text(name)));
    item->set_version(1);
    return item;
}

void RegistryUtil::DumpData(const sns_registry_data& data, unsigned indent) {
    say("{\n");
    for (const Item& item : data.items()) {
        say("%*s\"%s\" ", static_cast<int>((indent + 1) * 2), "", item.name().c_str());
        if (item.has_version()) say("(%u) ", item.version());
        switch (item.value_case()) {
            case Item::kSubgroup:
                DumpData(item.subgroup(), indent + 1);
                break;
            case Item::kStr:
                say("\"%s\"\n", item.str().c_str());
                break;
            case Item::kFlt:
                say("%f\n", item.flt());
                break;
            case Item::kSint:
                say("%ld\n", static_cast<long>(item.sint()));
                break;
            case Item::VALUE_NOT_SET:
                say("NULL\n");
                break;
        }
    }
    say("%*s}\n", static_cast<int>(indent * 2), "");
}

void RegistryUtil::CreateRegistryVector(const std::vector<float>& values, sns_registry_data* data) {
    if (data == nullptr) {
        log(LOG_LEVEL_ERROR, "Cannot create vector in null registry data");
        return;
    }
    static const char* const kAxes[] = {"x", "y", "z"};
    for (size_t i = 0; i < values.size() && i < 3; ++i) {
        Item* item;
        if (static_cast<int>(i) < data->items_size()) {
            item = data->mutable_items(i);
        } else {
            item = data->add_items();
            item->set_name(Stored(kAxes[i]));
        }
        RaiseVersion(item);
        item->set_flt(values[i]);
    }
}

void RegistryUtil::CreateRegistryMatrix(const std::vector<float>& values, sns_registry_data* data) {
    if (data == nullptr) {
        log(LOG_LEVEL_ERROR, "Cannot create matrix in null registry data");
        return;
    }
    if (data->items_size() < 9) {
        log(LOG_LEVEL_ERROR, "Cannot create matrix in registry data of %d items",
            data->items_size());
        return;
    }
    auto set = [data](int index, float value) {
        Item* item = data->mutable_items(index);
        RaiseVersion(item);
        item->set_flt(value);
    };
    if (values.size() >= 9) {
        for (int i = 0; i < 9; ++i) set(i, values[i]);
    } else {
        for (size_t i = 0; i < values.size() && i < 3; ++i) set(static_cast<int>(i) * 4, values[i]);
    }
}

std::vector<float> RegistryUtil::GetRegistryVector(const sns_registry_data& data) {
    return GetRegistryMatrix(data, false);
}

std::vector<float> RegistryUtil::GetRegistryMatrix(const sns_registry_data& data, bool diagonal) {
    std::vector<float> values;
    const int step = diagonal ? 4 : 1;
    for (int i = 0; i < data.items_size(); i += step) {
        if (data.items(i).value_case() == Item::kFlt) values.push_back(data.items(i).flt());
    }
    return values;
}

const char* RegistryUtil::RegistryPath() {
    return "/mnt/vendor/persist/sensors/registry/registry/";
}

}  // namespace ssc
