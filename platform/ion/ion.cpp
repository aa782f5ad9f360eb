// The ION user library over the device-access layer.

#include "ion/ion.h"

#include <errno.h>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include "kdev/kdev.h"
#include "platform/DevicePath.h"

namespace {

int Request(int fd, unsigned long request, void* record) {
    if (kdev::ioctl(fd, request, reinterpret_cast<uintptr_t>(record)) < 0) return -errno;
    return 0;
}

}  // namespace

extern "C" {

int ion_open(void) {
    int fd = kdev::open(platform::DevicePath("/dev/ion").c_str(), O_RDONLY | O_CLOEXEC);
    return fd < 0 ? -errno : fd;
}

int ion_close(int fd) {
    return kdev::close(fd) < 0 ? -errno : 0;
}

int ion_alloc_fd(int fd, size_t len, size_t /*align*/, unsigned int /*heap_mask*/,
                 unsigned int /*flags*/, int* handle_fd) {
    if (fd < 0 || handle_fd == nullptr || len == 0) return -EINVAL;
    int buffer = memfd_create("ion-buffer", MFD_CLOEXEC | MFD_ALLOW_SEALING);
    if (buffer < 0) return -errno;
    if (ftruncate(buffer, static_cast<off_t>(len)) != 0) {
        int error = errno;
        close(buffer);
        return -error;
    }
    *handle_fd = buffer;
    return 0;
}

int ion_import(int fd, int share_fd, ion_user_handle_t* handle) {
    if (handle == nullptr) return -EINVAL;
    ion_fd_data data{0, share_fd};
    int r = Request(fd, ION_IOC_IMPORT, &data);
    if (r == 0) *handle = data.handle;
    return r;
}

int ion_share(int fd, ion_user_handle_t handle, int* share_fd) {
    if (share_fd == nullptr) return -EINVAL;
    ion_fd_data data{handle, 0};
    int r = Request(fd, ION_IOC_SHARE, &data);
    if (r == 0) *share_fd = data.fd;
    return r;
}

int ion_free(int fd, ion_user_handle_t handle) {
    ion_handle_data data{handle};
    return Request(fd, ION_IOC_FREE, &data);
}

int ion_map(int fd, ion_user_handle_t handle, size_t length, int prot, int flags, off_t offset,
            unsigned char** ptr, int* map_fd) {
    if (ptr == nullptr || map_fd == nullptr || length == 0 || offset < 0) return -EINVAL;
    ion_fd_data data{handle, 0};
    int r = Request(fd, ION_IOC_MAP, &data);
    if (r != 0) return r;
    struct stat st;
    if (fstat(data.fd, &st) != 0 || static_cast<uint64_t>(offset) > uint64_t(st.st_size) ||
        length > uint64_t(st.st_size) - offset) {
        close(data.fd);
        return -EINVAL;
    }
    void* address = mmap(nullptr, length, prot, flags, data.fd, offset);
    if (address == MAP_FAILED) {
        int error = errno;
        close(data.fd);
        return -error;
    }
    *ptr = static_cast<unsigned char*>(address);
    *map_fd = data.fd;
    return 0;
}

}  // extern "C"
