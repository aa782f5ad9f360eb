// Lays out arbitrary entries in the property store, as any process that can write its folder
// could leave them (files of any content, folders, pipes, links), and reads them through every
// property call.

#include <cutils/properties.h>
#include <fcntl.h>
#include <fuzzer/FuzzedDataProvider.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <testing/FuzzSupport.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "PropertyStore.h"

using platform::PropertyStore;

namespace {

std::string gStore;

enum class Kind { kFile, kFolder, kPipe, kLink, kMaxValue = kLink };

void Make(Kind kind, const std::string& path, const std::string& content,
          const std::string& target) {
    switch (kind) {
        case Kind::kFile: {
            int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
            if (fd < 0) return;
            if (write(fd, content.data(), content.size()) < 0) abort();
            close(fd);
            return;
        }
        case Kind::kFolder:
            mkdir(path.c_str(), 0755);
            return;
        case Kind::kPipe:
            mkfifo(path.c_str(), 0644);
            return;
        case Kind::kLink:
            symlink(target.c_str(), path.c_str());
            return;
    }
}

// property_get's answer keeps the cutils contract: at most PROPERTY_VALUE_MAX - 1 bytes, ended
// by a zero byte, and its length is the string's.
void CheckGet(const char* name) {
    char value[PROPERTY_VALUE_MAX];
    memset(value, 'x', sizeof(value));
    int length = property_get(name, value, "default");
    if (length < 0 || length >= PROPERTY_VALUE_MAX || value[length] != '\0' ||
        strlen(value) != static_cast<size_t>(length)) {
        abort();
    }
    int8_t flag = property_get_bool(name, 7);
    if (flag != 0 && flag != 1 && flag != 7) abort();
    property_get_int32(name, -1);
    property_get_int64(name, -1);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    gStore = fuzz_support::MakeDeviceRoot("property-fuzz") + PropertyStore::kDevicePath;
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* bytes, size_t size) {
    FuzzedDataProvider fdp(bytes, size);
    std::error_code ignored;
    std::filesystem::remove_all(gStore, ignored);
    std::filesystem::create_directories(gStore);

    std::vector<std::string> names;
    const size_t count = fdp.ConsumeIntegralInRange<size_t>(1, 4);
    for (size_t i = 0; i < count && fdp.remaining_bytes() > 0; ++i) {
        std::string name = fdp.ConsumeBool() ? "vendor.fuzz." + std::to_string(i)
                                             : fdp.ConsumeRandomLengthString(64);
        const Kind kind = fdp.ConsumeEnum<Kind>();
        const std::string content = fdp.ConsumeRandomLengthString(256);
        names.push_back(name);
        // A name that would leave the folder stays a name to look up, not a file to make.
        if (name.empty() || name.find('/') != std::string::npos || name == "." || name == "..") {
            continue;
        }
        // A link points at another entry of the store, or at a device; never anywhere else.
        const bool inStore =
                names.size() > 1 && !names[0].empty() && names[0].find('/') == std::string::npos;
        const std::string target = inStore ? names[0] : "/dev/zero";
        Make(kind, gStore + "/" + name, content, target);
    }

    for (const std::string& name : names) CheckGet(name.c_str());
    property_list(
            [](const char* name, const char* value, void*) {
                if (!PropertyStore::IsValidName(name) || strlen(value) >= PROPERTY_VALUE_MAX) {
                    abort();
                }
            },
            nullptr);
    if (fdp.ConsumeBool()) {
        // A set over whatever is there either replaces it or is refused.
        const std::string& name = names.front();
        if (property_set(name.c_str(), "set") == 0) {
            char value[PROPERTY_VALUE_MAX];
            if (property_get(name.c_str(), value, "") != 3 || strcmp(value, "set") != 0) abort();
        }
    }
    return 0;
}
