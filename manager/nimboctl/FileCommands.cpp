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

namespace nimboctl {

using android::base::unique_fd;
using android::hardware::hidl_handle;
using android::hardware::hidl_vec;
using android::hardware::Return;
using namespace vendor::vantor_vellumix::V1_0;

namespace {

constexpr size_t kMaxSlots = 4;

// A shared-memory buffer holding a host file.
struct FileBuffer {
    unique_fd fd;
    uint64_t size = 0;
};

// Fills a new shared-memory buffer with the file at |path|; false with |error| set on failure.
bool LoadFile(const std::string& path, FileBuffer* out, std::string* error) {
    unique_fd file(open(path.c_str(), O_RDONLY | O_CLOEXEC));
    struct stat st;
    if (file.get() < 0 || fstat(file.get(), &st) != 0) {
        *error = path + ": " + strerror(errno);
        return false;
    }
    if (!S_ISREG(st.st_mode)) {
        *error = path + ": not a regular file";
        return false;
    }
    if (st.st_size == 0) {
        *error = path + ": empty (the chip takes no empty files)";
        return false;
    }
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

bool Report(const std::string& what, Return<ManagerResult>& r,
            const std::function<void(const std::string&)>& say) {
    if (!r.isOk()) {
        say(what + ": " + r.description());
        return false;
    }
    ManagerResult result = r;
    say(what + ": " + toString(result));
    return result == ManagerResult::OK;
}

// "TYPE:OFFSET:SIZE"
bool ParseSlot(const std::string& text, UpdateSlotConfig* slot) {
    std::vector<std::string> parts = android::base::Split(text, ":");
    return parts.size() == 3 && android::base::ParseInt(parts[0], &slot->slotType) &&
           android::base::ParseUint(parts[1], &slot->offset) &&
           android::base::ParseUint(parts[2], &slot->size);
}

}  // namespace

bool IsFileCommand(const std::string& verb) {
    return verb == "push" || verb == "rm" || verb == "update-firmware";
}

bool IsWellFormedFileCommand(const std::vector<std::string>& words) {
    int32_t service;
    const std::string& verb = words[0];
    if (verb == "push") {
        return words.size() >= 4 && words.size() % 2 == 0 &&
               android::base::ParseInt(words[1], &service);
    }
    if (verb == "rm") return words.size() == 3 && android::base::ParseInt(words[1], &service);
    if (verb == "update-firmware") {
        if (words.size() < 2 || words.size() > 2 + kMaxSlots) return false;
        UpdateSlotConfig slot;
        for (size_t i = 2; i < words.size(); ++i) {
            if (!ParseSlot(words[i], &slot)) return false;
        }
        return true;
    }
    return false;
}

bool RunFileCommand(IManagerService& manager, const std::vector<std::string>& words,
                    const std::function<void(const std::string&)>& say) {
    const std::string& verb = words[0];
    int32_t service = 0;
    std::string error;
    if (verb == "rm") {
        android::base::ParseInt(words[1], &service);
        Return<ManagerResult> r = manager.deletePath(service, words[2]);
        if (!r.isOk()) return Report("rm " + words[2], r, say);
        // A deletion the chip refused returns the chip's own error number, which need not mean
        // what the same number means among the manager's results: show it as a number.
        const int32_t result = static_cast<int32_t>(static_cast<ManagerResult>(r));
        say("rm " + words[2] + ": " + (result == 0 ? "OK" : "error " + std::to_string(result)));
        return result == 0;
    }
    if (verb == "push") {
        android::base::ParseInt(words[1], &service);
        std::vector<FileBuffer> buffers((words.size() - 2) / 2);
        std::vector<FileTransferRequest> requests(buffers.size());
        for (size_t i = 0; i < buffers.size(); ++i) {
            if (!LoadFile(words[2 + 2 * i], &buffers[i], &error)) {
                say("push: " + error);
                return false;
            }
            requests[i].handle = HandleOf(buffers[i]);
            requests[i].size = buffers[i].size;
            requests[i].path = words[3 + 2 * i];
        }
        Return<ManagerResult> r = manager.pushFile(service, requests);
        return Report("push " + std::to_string(requests.size()) + " file(s)", r, say);
    }
    // update-firmware IMAGE [SLOT...]
    FileBuffer image;
    if (!LoadFile(words[1], &image, &error)) {
        say("update-firmware: " + error);
        return false;
    }
    FirmwareUpdateRequest request;
    if (words.size() == 2) {
        request.configs[0] = {0, 0, image.size};  // one slot: the whole image
    } else {
        for (size_t i = 2; i < words.size(); ++i) ParseSlot(words[i], &request.configs[i - 2]);
    }
    request.image = HandleOf(image);
    request.imageSize = image.size;
    Return<ManagerResult> r = manager.updateFirmware(request);
    return Report("update-firmware " + words[1], r, say);
}

}  // namespace nimboctl
