// The cutils property calls, served from the host's property store.

#include <cutils/properties.h>
#include <errno.h>
#include <inttypes.h>
#include <stdlib.h>
#include <string.h>

#include <optional>
#include <string>

#include "PropertyStore.h"

using platform::PropertyStore;

namespace {

intmax_t GetIntInRange(const char* key, intmax_t lower, intmax_t upper, intmax_t defaultValue) {
    if (key == nullptr) return defaultValue;
    char buf[PROPERTY_VALUE_MAX];
    if (property_get(key, buf, "") <= 0) return defaultValue;
    int savedErrno = errno;
    errno = 0;
    char* end = nullptr;
    intmax_t result = strtoimax(buf, &end, 0);
    // The longest prefix that converts counts; no digits at all or an overflow fails.
    bool failed = errno == ERANGE || end == buf || result < lower || result > upper;
    errno = savedErrno;
    return failed ? defaultValue : result;
}

}  // namespace

extern "C" {

int property_get(const char* key, char* value, const char* default_value) {
    std::optional<std::string> stored;
    if (key != nullptr) stored = PropertyStore::Get(key);
    const char* source = nullptr;
    size_t len = 0;
    if (stored && !stored->empty()) {
        source = stored->c_str();
        len = stored->size();
    } else if (default_value != nullptr) {
        source = default_value;
        len = strlen(default_value);
    }
    if (len > PROPERTY_VALUE_MAX - 1) len = PROPERTY_VALUE_MAX - 1;
    if (source != nullptr) memcpy(value, source, len);
    value[len] = '\0';
    return static_cast<int>(len);
}

int8_t property_get_bool(const char* key, int8_t default_value) {
    if (key == nullptr) return default_value;
    char buf[PROPERTY_VALUE_MAX];
    if (property_get(key, buf, "") <= 0) return default_value;
    for (const char* word : {"1", "true", "y", "yes", "on"}) {
        if (strcmp(buf, word) == 0) return 1;
    }
    for (const char* word : {"0", "false", "n", "no", "off"}) {
        if (strcmp(buf, word) == 0) return 0;
    }
    return default_value;
}

int64_t property_get_int64(const char* key, int64_t default_value) {
    return GetIntInRange(key, INT64_MIN, INT64_MAX, default_value);
}

int32_t property_get_int32(const char* key, int32_t default_value) {
    return static_cast<int32_t>(GetIntInRange(key, INT32_MIN, INT32_MAX, default_value));
}

int property_set(const char* key, const char* value) {
    if (key == nullptr) return -EINVAL;
    switch (PropertyStore::Set(key, value != nullptr ? value : "")) {
        case PropertyStore::SetResult::kOk:
            return 0;
        case PropertyStore::SetResult::kIoError:
            return -EIO;
        default:
            return -EINVAL;
    }
}

int property_list(void (*propfn)(const char* key, const char* value, void* cookie), void* cookie) {
    PropertyStore::List([&](const std::string& name, const std::string& value) {
        propfn(name.c_str(), value.c_str(), cookie);
    });
    return 0;
}

}  // extern "C"
