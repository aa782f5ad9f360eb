#include "PropertyStore.h"

#include <android-base/file.h>
#include <android-base/logging.h>
#include <android-base/unique_fd.h>
#include <dirent.h>
#include <fcntl.h>
#include <limits.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <sys/system_properties.h>
#include <unistd.h>

#include <map>
#include <memory>

#include "platform/DevicePath.h"
#include "platform/SharedFolderFile.h"

namespace platform {
namespace {

// A write goes through "#NAME" followed by this suffix, which must fit in a file name too.
constexpr char kTempSuffix[] = ".XXXXXX";
constexpr size_t kMaxNameLength = NAME_MAX - 1 - (sizeof(kTempSuffix) - 1);

std::string StoreDir() {
    return DevicePath(PropertyStore::kDevicePath);
}

bool MakeDirs(const std::string& path) {
    for (size_t slash = path.find('/', 1);; slash = path.find('/', slash + 1)) {
        std::string prefix = path.substr(0, slash);
        if (mkdir(prefix.c_str(), 0755) != 0 && errno != EEXIST) return false;
        if (slash == std::string::npos) return true;
    }
}

}  // namespace

bool PropertyStore::IsValidName(const std::string& name) {
    // The name is a file name in the store, so it may not climb out of it nor name the store
    // itself, and it leaves room for the temporary name a write goes through.
    if (name.empty() || name.size() > kMaxNameLength || name == "." ||
        name.find("..") != std::string::npos) {
        return false;
    }
    for (char c : name) {
        bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                  c == '.' || c == '_' || c == '-' || c == ':' || c == '@';
        if (!ok) return false;
    }
    return true;
}

std::optional<std::string> PropertyStore::Get(const std::string& name) {
    if (!IsValidName(name)) return std::nullopt;
    // Only a regular file holds a value, and reading never waits (another process may have left a
    // pipe in the folder). A value is at most PROP_VALUE_MAX - 1 bytes; the rest of a longer file
    // is not read.
    std::string value;
    if (!ReadRegularFileNoWait(StoreDir() + "/" + name, PROP_VALUE_MAX - 1, &value)) {
        return std::nullopt;
    }
    // The setter refuses zero bytes; a value another process wrote ends at its first one.
    value.resize(strnlen(value.c_str(), value.size()));
    return value;
}

PropertyStore::SetResult PropertyStore::Set(const std::string& name, const std::string& value) {
    if (!IsValidName(name)) return SetResult::kBadName;
    if (value.size() >= PROP_VALUE_MAX || value.find('\0') != std::string::npos) {
        return SetResult::kValueTooLong;
    }
    const std::string dir = StoreDir();
    if (!MakeDirs(dir)) return SetResult::kIoError;
    // '#' cannot start a property name, so a half-written file is never listed or read.
    std::string temp = dir + "/#" + name + kTempSuffix;
    android::base::unique_fd fd(mkostemp(temp.data(), O_CLOEXEC));
    if (fd < 0) return SetResult::kIoError;
    bool written =
            fchmod(fd, 0644) == 0 && android::base::WriteFully(fd, value.data(), value.size());
    fd.reset();
    if (!written || rename(temp.c_str(), (dir + "/" + name).c_str()) != 0) {
        unlink(temp.c_str());
        return SetResult::kIoError;
    }
    return SetResult::kOk;
}

void PropertyStore::List(const std::function<void(const std::string&, const std::string&)>& fn) {
    std::unique_ptr<DIR, int (*)(DIR*)> dir(opendir(StoreDir().c_str()), closedir);
    if (!dir) return;
    std::map<std::string, std::string> sorted;
    while (dirent* entry = readdir(dir.get())) {
        std::string name = entry->d_name;
        if (!IsValidName(name)) continue;
        if (std::optional<std::string> value = Get(name)) sorted.emplace(name, *value);
    }
    for (const auto& [name, value] : sorted) fn(name, value);
}

const char* PropertyStore::Describe(SetResult result) {
    switch (result) {
        case SetResult::kOk:
            return "ok";
        case SetResult::kBadName:
            static_assert(kMaxNameLength == 247, "keep the message in step with the limit");
            return "invalid property name (allowed: letters, digits and ._-:@, at most 247 bytes, "
                   "not \".\", no \"..\")";
        case SetResult::kValueTooLong:
            static_assert(PROP_VALUE_MAX == 92, "keep the message in step with the limit");
            return "value too long (at most 91 bytes)";
        case SetResult::kIoError:
            return "cannot write the property store";
    }
    return "unknown error";
}

}  // namespace platform
