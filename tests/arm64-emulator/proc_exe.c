// /proc/PID/exe names the file the kernel runs: for every emulated program that is the emulator.
// The emulator rewrites this program's own readlink of /proc/self/exe, but not a stat() of it,
// nor another process's link: two different emulated programs look like one program.
#include <limits.h>
#include <signal.h>
#include <stdio.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

static void show_link(const char* path) {
    char target[PATH_MAX] = "";
    ssize_t length = readlink(path, target, sizeof(target) - 1);
    if (length > 0) target[length] = '\0';
    printf("readlink(%s): %s\n", path, target);
}

int main(int argc, char** argv) {
    (void)argc;
    struct stat self, program;
    if (stat("/proc/self/exe", &self) != 0 || stat(argv[0], &program) != 0) return 1;
    printf("stat(/proc/self/exe) is %s\n",
           self.st_dev == program.st_dev && self.st_ino == program.st_ino ? "this program"
                                                                          : "another file");
    show_link("/proc/self/exe");
    pid_t child = fork();
    if (child == 0) {
        pause();
        _exit(0);
    }
    char path[64];
    snprintf(path, sizeof(path), "/proc/%d/exe", (int)child);  // the child runs this program too
    show_link(path);
    kill(child, SIGKILL);
    waitpid(child, NULL, 0);
    return 0;
}
