#define LOG_TAG "nimbo_sim"

#include "nimbo_sim/ChipFileStore.h"

#include <android-base/logging.h>
#include <sys/mman.h>
#include <sys/sendfile.h>
#include <unistd.h>

#include <sstream>

namespace nimbo_sim {

namespace {

std::string ReadContent(int fd, uint64_t size) {
    std::string content(size, '\0');
    ssize_t n = size == 0 ? 0 : pread(fd, content.data(), size, 0);
    content.resize(n < 0 ? 0 : n);
    return content;
}

}  // namespace

bool ChipFileStore::push(const std::string& path, int buffer, int offset, uint64_t bufferSize,
                         uint64_t size) {
    // The file is the first |size| bytes of the hardware buffer, copied by the kernel into a
    // buffer of the chip's own.
    ChipFile file;
    file.size = size;
    bool ok = buffer >= 0 && !path.empty() && size <= kMaxFileSize && size <= bufferSize;
    if (ok) {
        file.content.reset(memfd_create("chip-file", MFD_CLOEXEC));
        ok = file.content.get() >= 0 &&
             ftruncate(file.content.get(), static_cast<off_t>(file.size)) == 0;
    }
    off_t from = offset;
    uint64_t copied = 0;
    while (ok && copied < file.size) {
        ssize_t n = sendfile(file.content.get(), buffer, &from, file.size - copied);
        ok = n > 0;  // a buffer shorter than it claims ends the copy early
        copied += ok ? n : 0;
    }
    if (!ok) {
        LOG(WARNING) << "manager: cannot push " << size << " bytes to '" << path << "'";
        return false;
    }
    std::lock_guard<std::mutex> guard(mLock);
    mFiles[path] = std::move(file);
    return true;
}

bool ChipFileStore::remove(const std::string& path) {
    // A path names a file, or a folder holding the files below it.
    std::string folder = path;
    if (folder.empty() || folder.back() != '/') folder += '/';
    bool found = false;
    std::lock_guard<std::mutex> guard(mLock);
    for (auto it = mFiles.begin(); it != mFiles.end();) {
        if (!path.empty() && (it->first == path || it->first.rfind(folder, 0) == 0)) {
            it = mFiles.erase(it);
            found = true;
        } else {
            ++it;
        }
    }
    return found;
}

void ChipFileStore::clear() {
    std::lock_guard<std::mutex> guard(mLock);
    mFiles.clear();
}

std::map<std::string, std::string> ChipFileStore::contents() {
    std::lock_guard<std::mutex> guard(mLock);
    std::map<std::string, std::string> files;
    for (const auto& [path, file] : mFiles)
        files[path] = ReadContent(file.content.get(), file.size);
    return files;
}

bool ChipFileStore::content(const std::string& path, std::string* content) {
    std::lock_guard<std::mutex> guard(mLock);
    auto it = mFiles.find(path);
    if (it == mFiles.end()) return false;
    *content = ReadContent(it->second.content.get(), it->second.size);
    return true;
}

std::string ChipFileStore::describe() {
    std::lock_guard<std::mutex> guard(mLock);
    std::ostringstream out;
    for (const auto& [path, file] : mFiles) out << path << " " << file.size << "\n";
    if (mFiles.empty()) out << "no files\n";
    return out.str();
}

}  // namespace nimbo_sim
