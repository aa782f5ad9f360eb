/*
 * Device access: the system calls through which the coprocessor group reaches kernel device
 * nodes and sysfs attributes ("/dev/kpx_sm", "/sys/devices/virtual/misc/kpx_sm/error_event").
 *
 * Each call has the contract of the system call of the same name: a result of -1 with errno set
 * on failure. On the phone they are the plain system calls. On a host a device node may be a
 * Unix-domain socket on which a simulated driver listens; the calls then carry the driver's
 * requests over it, keeping request codes, argument forms, errno values and the poll behaviour of
 * a sysfs attribute (POLLERR, with POLLPRI when asked for, once the attribute has changed since it
 * was last read). Descriptors that are not such nodes (pipes, regular files) are passed straight
 * to the system.
 *
 * A descriptor opened with kdev::open must be closed with kdev::close.
 */
#pragma once

#include <poll.h>
#include <stdint.h>
#include <sys/stat.h>
#include <sys/types.h>

namespace kdev {

int open(const char* path, int flags);
int close(int fd);
// |arg| is the request's argument as the driver takes it: a value, or an address cast to an
// integer.
int ioctl(int fd, unsigned long request, uintptr_t arg);
int poll(struct pollfd* fds, nfds_t nfds, int timeoutMs);
ssize_t read(int fd, void* buffer, size_t count);
off_t lseek(int fd, off_t offset, int whence);
int stat(const char* path, struct stat* st);

}  // namespace kdev
