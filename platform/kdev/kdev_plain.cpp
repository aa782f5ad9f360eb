// Device access on the phone: the plain system calls.

#include <fcntl.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include "kdev/kdev.h"

namespace kdev {

int open(const char* path, int flags) {
    return ::open(path, flags | O_CLOEXEC);
}

int close(int fd) {
    return ::close(fd);
}

int ioctl(int fd, unsigned long request, uintptr_t arg) {
    return ::ioctl(fd, request, arg);
}

int poll(struct pollfd* fds, nfds_t nfds, int timeoutMs) {
    return ::poll(fds, nfds, timeoutMs);
}

ssize_t read(int fd, void* buffer, size_t count) {
    return ::read(fd, buffer, count);
}

off_t lseek(int fd, off_t offset, int whence) {
    return ::lseek(fd, offset, whence);
}

int stat(const char* path, struct stat* st) {
    return ::stat(path, st);
}

}  // namespace kdev
