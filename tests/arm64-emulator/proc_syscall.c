// /proc/PID/syscall shows the system call the kernel sees: under the emulator that is the
// emulator's own call, numbered for the host, not the program's.
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

int main(void) {
    int fds[2];
    if (socketpair(AF_UNIX, SOCK_STREAM, 0, fds) != 0) return 1;
    pid_t child = fork();
    if (child == 0) {
        char byte;
        struct iovec iov = {&byte, 1};
        struct msghdr msg = {.msg_iov = &iov, .msg_iovlen = 1};
        recvmsg(fds[0], &msg, 0);  // blocks: nobody writes
        _exit(0);
    }
    char path[64], text[256] = "";
    snprintf(path, sizeof(path), "/proc/%d/syscall", (int)child);
    // Poll until the child sits in a call ("running" while it runs), for two seconds at most.
    for (int i = 0; i < 200; ++i) {
        FILE* file = fopen(path, "r");
        if (file != NULL) {
            if (fgets(text, sizeof(text), file) == NULL) text[0] = '\0';
            fclose(file);
        }
        if (text[0] >= '0' && text[0] <= '9') break;
        nanosleep(&(struct timespec){0, 10000000}, NULL);
    }
    printf("child blocked in recvmsg (SYS_recvmsg is %d here); /proc says call %ld\n",
           (int)SYS_recvmsg, atol(text));
    kill(child, SIGKILL);
    waitpid(child, NULL, 0);
    return 0;
}
