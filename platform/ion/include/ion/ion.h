/*
 * The shared-memory allocator's user library (ION), with the legacy requests on "/dev/ion".
 *
 * A buffer is a descriptor that any process can map; a client (one open of "/dev/ion") imports
 * such a descriptor as a handle, shares a handle as a new descriptor, maps it, and frees the
 * handle. On a host a buffer is a memfd and "/dev/ion" is served by the simulated device through
 * the device-access layer; on the phone the same calls reach the kernel.
 *
 * Every call returns 0 (ion_open: a descriptor) or a negative errno.
 */
#pragma once

#include <stddef.h>
#include <stdint.h>
#include <sys/types.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef int ion_user_handle_t;

// Legacy request records and codes.
struct ion_fd_data {
    ion_user_handle_t handle;
    int fd;
};
struct ion_handle_data {
    ion_user_handle_t handle;
};
#define ION_IOC_FREE 0xc0044901UL   /* struct ion_handle_data */
#define ION_IOC_MAP 0xc0084902UL    /* struct ion_fd_data: handle in, fd out */
#define ION_IOC_SHARE 0xc0084904UL  /* struct ion_fd_data: handle in, fd out */
#define ION_IOC_IMPORT 0xc0084905UL /* struct ion_fd_data: fd in, handle out */

int ion_open(void);
int ion_close(int fd);
// A new buffer of |len| bytes, as a descriptor in |*handle_fd|.
int ion_alloc_fd(int fd, size_t len, size_t align, unsigned int heap_mask, unsigned int flags,
                 int* handle_fd);
int ion_import(int fd, int share_fd, ion_user_handle_t* handle);
int ion_share(int fd, ion_user_handle_t handle, int* share_fd);
int ion_free(int fd, ion_user_handle_t handle);
// Maps |length| bytes at |offset| of the handle's buffer; the mapping's descriptor goes to
// |*map_fd| (the caller closes it after munmap). A range past the end of the buffer is refused
// (-EINVAL), as the kernel refuses to map past a buffer.
int ion_map(int fd, ion_user_handle_t handle, size_t length, int prot, int flags, off_t offset,
            unsigned char** ptr, int* map_fd);

#ifdef __cplusplus
}
#endif
