// An ioctl request the emulator has no table entry for is answered ENOSYS without reaching the
// kernel, so even a closed descriptor gives ENOSYS instead of EBADF. A request it knows (TCGETS)
// reaches the kernel and gives EBADF.
#include <errno.h>
#include <stdio.h>
#include <string.h>
#include <sys/ioctl.h>
#include <termios.h>

int main(void) {
    struct {
        int handle;
        int fd;
    } map = {1, 0};
    int r = ioctl(-1, _IOWR('I', 2, map), &map);  // the ION map request
    printf("ioctl(-1, ION map): %s\n", r < 0 ? strerror(errno) : "succeeded");
    struct termios term;
    r = ioctl(-1, TCGETS, &term);
    printf("ioctl(-1, TCGETS):  %s\n", r < 0 ? strerror(errno) : "succeeded");
    return 0;
}
