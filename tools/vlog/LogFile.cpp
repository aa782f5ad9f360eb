#include "LogFile.h"

#include <android-base/thread_annotations.h>
#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <memory>
#include <mutex>
#include <vector>

namespace vlog_internal {
namespace {

constexpr size_t kBufferSize = 1024;
constexpr mode_t kFileMode = 0664;

// The stdio buffers handed to our log files. glibc ignores the size of setvbuf() when it picks
// the buffer itself, so each file gets one of ours. The table is never destroyed: streams still
// open at exit are flushed after static destructors have run, through these buffers.
struct FileBuffer {
    FILE* file;
    std::unique_ptr<char[]> data;
};
std::mutex gBuffersLock;
std::vector<FileBuffer>* const gBuffers PT_GUARDED_BY(gBuffersLock) = new std::vector<FileBuffer>();

}  // namespace

FILE* OpenLogFile(const char* path, bool truncate) {
    int fd = open(path, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC | (truncate ? O_TRUNC : 0),
                  kFileMode);
    if (fd < 0) return nullptr;
    FILE* file = fdopen(fd, "a");
    if (file == nullptr) {
        int saved = errno;
        close(fd);
        errno = saved;
        return nullptr;
    }
    PrepareLogFile(file);
    return file;
}

void PrepareLogFile(FILE* file) {
    if (file == nullptr) return;
    fchmod(fileno(file), kFileMode);
    std::lock_guard<std::mutex> guard(gBuffersLock);
    for (const FileBuffer& buffer : *gBuffers) {
        if (buffer.file == file) return;
    }
    std::unique_ptr<char[]> data(new char[kBufferSize]);
    if (setvbuf(file, data.get(), _IOFBF, kBufferSize) != 0) return;
    gBuffers->push_back({file, std::move(data)});
}

void CloseLogFile(FILE* file) {
    if (file == nullptr) return;
    std::unique_ptr<char[]> data;
    {
        std::lock_guard<std::mutex> guard(gBuffersLock);
        for (auto it = gBuffers->begin(); it != gBuffers->end(); ++it) {
            if (it->file == file) {
                data = std::move(it->data);
                gBuffers->erase(it);
                break;
            }
        }
    }
    // The buffer is released only after the close has flushed it.
    fclose(file);
}

}  // namespace vlog_internal
