#include "FileCommands.h"

#include <android-base/parseint.h>
#include <android-base/strings.h>
#include <android-base/unique_fd.h>
#include <cutils/native_handle.h>
#include <errno.h>
#include <fcntl.h>
#include <ion/ion.h>
#include <string.h>
#include <sys/sendfile.h>
#include <sys/stat.h>
#include <unistd.h>

#include "ManagerClient.h"

namespace nimboctl {

using android::base::unique_fd;
using android::hardware::hidl_handle;
using android::hardware::hidl_vec;
using android::hardware::Return;
using namespace vendor::vantor_vellumix::V1_0;

namespace {

constexpr size_t kMaxSlots = 4;

using FileBuffer = HostFiles::Buffer;

// Whether |st| is a file the chip can take; false with |error| naming |path| otherwise.
bool IsPushable(const std::string& path, const struct stat& st, std::string* error) {
    if (!S_ISREG(st.st_mode)) {
        *error = path + ": not a regular file";
        return false;
    }
    if (st.st_size == 0) {
        *error = path + ": empty (the chip takes no empty files)";
        return false;
    }
    return true;
}

// Checks |path| without opening it: opening a FIFO waits for a writer, and a device may act on
// being opened.
bool CheckFile(const std::string& path, std::string* error) {
    struct stat st;
    if (stat(path.c_str(), &st) != 0) {
        *error = path + ": " + strerror(errno);
        return false;
    }
    return IsPushable(path, st, error);
}

// Fills a new shared-memory buffer with the file at |path|, checked before; false with |error|
// set on failure. O_NONBLOCK and the second check cover a path replaced meanwhile.
bool LoadFile(const std::string& path, FileBuffer* out, std::string* error) {
    unique_fd file(open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
    struct stat st;
    if (file.get() < 0 || fstat(file.get(), &st) != 0) {
        *error = path + ": " + strerror(errno);
        return false;
    }
    if (!IsPushable(path, st, error)) return false;
    const int ion = ion_open();
    if (ion < 0) {
        *error = std::string("cannot open /dev/ion: ") + strerror(-ion);
        return false;
    }
    int buffer = -1;
    int r = ion_alloc_fd(ion, st.st_size, 0, 0, 0, &buffer);
    ion_close(ion);
    if (r != 0) {
        *error = path + ": cannot allocate a buffer of " + std::to_string(st.st_size) +
                 " bytes: " + strerror(-r);
        return false;
    }
    out->fd.reset(buffer);
    out->size = st.st_size;
    // The kernel copies the file into the buffer; nothing passes through this process.
    off_t offset = 0;
    while (offset < st.st_size) {
        ssize_t n = sendfile(buffer, file.get(), &offset, st.st_size - offset);
        if (n <= 0) {
            *error = path + ": " + (n < 0 ? strerror(errno) : "file shrank while reading");
            return false;
        }
    }
    return true;
}

hidl_handle HandleOf(const FileBuffer& buffer) {
    native_handle_t* h = native_handle_create(1, 0);
    h->data[0] = dup(buffer.fd.get());
    hidl_handle handle;
    handle.setTo(h, true);
    return handle;
}

// "TYPE:OFFSET:SIZE"
bool ParseSlot(const std::string& text, UpdateSlotConfig* slot) {
    std::vector<std::string> parts = android::base::Split(text, ":");
    return parts.size() == 3 && android::base::ParseInt(parts[0], &slot->slotType) &&
           android::base::ParseUint(parts[1], &slot->offset) &&
           android::base::ParseUint(parts[2], &slot->size);
}

}  // namespace

bool IsWellFormedPush(const std::vector<std::string>& words) {
    int32_t service;
    return words.size() >= 4 && words.size() % 2 == 0 &&
           android::base::ParseInt(words[1], &service);
}

bool IsWellFormedRm(const std::vector<std::string>& words) {
    int32_t service;
    return words.size() == 3 && android::base::ParseInt(words[1], &service);
}

bool IsWellFormedUpdateFirmware(const std::vector<std::string>& words) {
    if (words.size() < 2 || words.size() > 2 + kMaxSlots) return false;
    UpdateSlotConfig slot;
    for (size_t i = 2; i < words.size(); ++i) {
        if (!ParseSlot(words[i], &slot)) return false;
    }
    return true;
}

// push SERVICE (FILE CHIP_PATH)...
std::vector<std::string> PushedFiles(const std::vector<std::string>& words) {
    std::vector<std::string> paths;
    for (size_t i = 2; i < words.size(); i += 2) paths.push_back(words[i]);
    return paths;
}

// update-firmware IMAGE [SLOT...]
std::vector<std::string> FirmwareImage(const std::vector<std::string>& words) {
    return {words[1]};
}

bool LoadHostFiles(const std::vector<std::string>& paths, HostFiles* files, std::string* error) {
    for (const std::string& path : paths) {
        if (!CheckFile(path, error)) return false;
    }
    files->buffers.clear();
    files->buffers.resize(paths.size());
    for (size_t i = 0; i < paths.size(); ++i) {
        if (!LoadFile(paths[i], &files->buffers[i], error)) return false;
    }
    return true;
}

bool RunRm(IManagerService& manager, const std::vector<std::string>& words) {
    int32_t service = 0;
    android::base::ParseInt(words[1], &service);
    Return<ManagerResult> r = manager.deletePath(service, words[2]);
    return PrintResult("rm " + words[2], r);
}

bool RunPush(IManagerService& manager, const std::vector<std::string>& words,
             const HostFiles& files) {
    int32_t service = 0;
    android::base::ParseInt(words[1], &service);
    std::vector<FileTransferRequest> requests(files.buffers.size());
    for (size_t i = 0; i < requests.size(); ++i) {
        requests[i].handle = HandleOf(files.buffers[i]);
        requests[i].size = files.buffers[i].size;
        requests[i].path = words[3 + 2 * i];
    }
    Return<ManagerResult> r = manager.pushFile(service, requests);
    return PrintResult("push " + std::to_string(requests.size()) + " file(s)", r);
}

// update-firmware IMAGE [SLOT...]
bool RunUpdateFirmware(IManagerService& manager, const std::vector<std::string>& words,
                       const HostFiles& files) {
    const FileBuffer& image = files.buffers[0];
    FirmwareUpdateRequest request;
    if (words.size() == 2) {
        request.configs[0] = {0, 0, image.size};  // one slot: the whole image
    } else {
        for (size_t i = 2; i < words.size(); ++i) ParseSlot(words[i], &request.configs[i - 2]);
    }
    request.image = HandleOf(image);
    request.imageSize = image.size;
    Return<ManagerResult> r = manager.updateFirmware(request);
    return PrintResult("update-firmware " + words[1], r);
}

}  // namespace nimboctl
