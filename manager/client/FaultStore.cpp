#define LOG_TAG "NimboManagerServer"

#include "FaultStore.h"

#include <android-base/file.h>
#include <android-base/logging.h>
#include <android-base/parseint.h>
#include <android-base/stringprintf.h>
#include <android-base/strings.h>
#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>

#include "platform/DevicePath.h"

namespace android {
namespace NimboManager {

const char* const FaultStore::kFolder = "/data/vendor/nimbo/faults";

namespace {

using android::base::unique_fd;

constexpr char kPrefix[] = "fault-";
constexpr char kTemporaryPrefix[] = ".fault-";
constexpr mode_t kFolderMode = 0770;
constexpr mode_t kFileMode = 0640;

std::string FileName(uint32_t id) {
    return android::base::StringPrintf("%s%08u", kPrefix, id);
}

// The id a record's file name carries, or false for a name that is not one of ours.
bool IdOfName(const std::string& name, uint32_t* id) {
    if (!android::base::StartsWith(name, kPrefix) || name.size() != strlen(kPrefix) + 8) {
        return false;
    }
    const std::string digits = name.substr(strlen(kPrefix));
    if (digits.find_first_not_of("0123456789") != std::string::npos) return false;
    return android::base::ParseUint(digits, id);
}

// The names in |folder| (a descriptor it keeps open).
std::vector<std::string> ListFolder(int folder) {
    std::vector<std::string> names;
    const int copy = fcntl(folder, F_DUPFD_CLOEXEC, 0);
    if (copy < 0) return names;
    DIR* dir = fdopendir(copy);
    if (dir == nullptr) {
        close(copy);
        return names;
    }
    rewinddir(dir);
    while (dirent* entry = readdir(dir)) {
        const std::string name = entry->d_name;
        if (name != "." && name != "..") names.push_back(name);
    }
    closedir(dir);
    return names;
}

// Reads the regular file |name| of |folder|, refusing a link, a special file or one too large.
int ReadRecordFile(int folder, const std::string& name, std::string* text) {
    unique_fd fd(openat(folder, name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    if (fd < 0) return -errno;
    struct stat st;
    if (fstat(fd, &st) != 0) return -errno;
    if (!S_ISREG(st.st_mode)) return -EINVAL;
    if (st.st_size > static_cast<off_t>(FaultRecord::kMaxFileSize)) return -EFBIG;
    return android::base::ReadFdToString(fd, text) ? 0 : -errno;
}

}  // namespace

int FaultStore::openFolder() {
    if (mFolder >= 0) return 0;
    // The device root itself is the platform's; below it, each part is made if missing and
    // opened without following a link, so a planted link cannot send the records elsewhere.
    unique_fd dir(open(platform::DevicePath("/").c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (dir < 0) return -errno;
    for (const std::string& part : android::base::Split(std::string(kFolder).substr(1), "/")) {
        const bool made = mkdirat(dir, part.c_str(), kFolderMode) == 0;
        if (!made && errno != EEXIST) return -errno;
        unique_fd next(openat(dir, part.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
        if (next < 0) return -errno;
        // The mode asked for, whatever the process's umask.
        if (made) fchmod(next, kFolderMode);
        dir = std::move(next);
    }
    mFolder = std::move(dir);
    return 0;
}

std::vector<FaultRecord> FaultStore::load() {
    std::vector<FaultRecord> records;
    if (int r = openFolder(); r != 0) {
        LOG(WARNING) << "fault history: cannot open " << platform::DevicePath(kFolder) << ": "
                     << strerror(-r) << "; starting without the earlier faults";
        return records;
    }
    for (const std::string& name : ListFolder(mFolder)) {
        if (android::base::StartsWith(name, kTemporaryPrefix)) {
            unlinkat(mFolder, name.c_str(), 0);  // a write that never finished
            continue;
        }
        uint32_t id;
        std::string text, why;
        FaultRecord record;
        if (!IdOfName(name, &id)) {
            why = "not a fault record's name";
        } else if (int r = ReadRecordFile(mFolder, name, &text); r != 0) {
            why = strerror(-r);
        } else if (!FaultRecord::decode(text, &record, &why)) {
        } else if (record.id != id) {
            why = "its id is not its name's";
        } else {
            records.push_back(std::move(record));
            continue;
        }
        LOG(WARNING) << "fault history: skipped " << name << ": " << why;
    }
    std::sort(records.begin(), records.end(),
              [](const FaultRecord& a, const FaultRecord& b) { return a.id < b.id; });
    if (records.size() > kMaxFiles) records.erase(records.begin(), records.end() - kMaxFiles);
    return records;
}

int FaultStore::write(const FaultRecord& record) {
    if (int r = openFolder(); r != 0) return r;
    const std::string name = FileName(record.id);
    const std::string temporary = kTemporaryPrefix + name.substr(strlen(kPrefix)) + ".tmp";
    unlinkat(mFolder, temporary.c_str(), 0);
    unique_fd fd(openat(mFolder, temporary.c_str(),
                        O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, kFileMode));
    if (fd < 0) {
        const int error = errno;
        // The folder may have been removed or replaced since it was opened: open it again next
        // time.
        mFolder.reset();
        return -error;
    }
    const std::string text = record.encode();
    int result = 0;
    if (fchmod(fd, kFileMode) != 0 || !android::base::WriteStringToFd(text, fd) || fsync(fd) != 0) {
        result = -errno;
    }
    fd.reset();
    if (result == 0 && renameat(mFolder, temporary.c_str(), mFolder, name.c_str()) != 0) {
        result = -errno;
    }
    if (result != 0) {
        unlinkat(mFolder, temporary.c_str(), 0);
        return result;
    }
    fsync(mFolder);

    // Only the newest files are kept. Ids only grow, so a name with a greater id than this
    // record's is not one the daemon wrote (it was skipped at start-up) and counts for nothing.
    std::vector<uint32_t> ids;
    for (const std::string& entry : ListFolder(mFolder)) {
        uint32_t id;
        if (IdOfName(entry, &id) && id <= record.id) ids.push_back(id);
    }
    std::sort(ids.begin(), ids.end());
    for (size_t i = 0; i + kMaxFiles < ids.size(); ++i) {
        unlinkat(mFolder, FileName(ids[i]).c_str(), 0);
    }
    return 0;
}

}  // namespace NimboManager
}  // namespace android
