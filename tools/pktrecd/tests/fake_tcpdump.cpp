// Stands in for tcpdump in pktrecd's tests.
//
// Writes "fake capture <pid>" into the file named after "-w" (created with mode 0600), or into its
// standard output for "-w -", then records its arguments, one a line, in
// $DEVICE_ROOT/fake_tcpdump/<pid>.args, and waits for SIGTERM (or SIGINT, SIGQUIT, SIGHUP, which a
// terminal sends). When the signal comes it records the sender's pid and the signal's number,
// "<pid> <signal>", in <pid>.terminated and exits with status 0. Both records appear whole
// (written aside, then renamed). It gives up after a minute, so none outlives a failed test.
//
// With FAKE_TCPDUMP_UNDUMPABLE=1 in its environment it makes itself not dumpable, as a tcpdump
// with file capabilities is: other processes of its user can no longer look into /proc/<pid>/fd.

#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

namespace {

constexpr time_t kGiveUpSeconds = 60;

bool writeRecord(const std::string& path, const std::string& content) {
    std::string aside = path + ".tmp";
    FILE* file = fopen(aside.c_str(), "we");
    if (file == nullptr) return false;
    bool written = fwrite(content.data(), 1, content.size(), file) == content.size();
    written = fclose(file) == 0 && written;
    return written && rename(aside.c_str(), path.c_str()) == 0;
}

}  // namespace

int main(int argc, char** argv) {
    // Blocked before anything is recorded: a test signals only a capture it has seen recorded.
    sigset_t terminate;
    sigemptyset(&terminate);
    for (int signal : {SIGTERM, SIGINT, SIGQUIT, SIGHUP}) sigaddset(&terminate, signal);
    sigprocmask(SIG_BLOCK, &terminate, nullptr);

    const char* undumpable = getenv("FAKE_TCPDUMP_UNDUMPABLE");
    if (undumpable != nullptr && strcmp(undumpable, "1") == 0) prctl(PR_SET_DUMPABLE, 0);

    const char* root = getenv("DEVICE_ROOT");
    if (root == nullptr || root[0] == '\0') {
        fprintf(stderr, "fake_tcpdump: DEVICE_ROOT is not set\n");
        return 2;
    }
    std::string recordDir = std::string(root) + "/fake_tcpdump";
    if (mkdir(recordDir.c_str(), 0755) != 0 && errno != EEXIST) {
        perror("fake_tcpdump: mkdir");
        return 2;
    }

    const std::string capture = "fake capture " + std::to_string(getpid()) + "\n";
    for (int i = 1; i + 1 < argc; ++i) {
        if (strcmp(argv[i], "-w") != 0) continue;
        if (strcmp(argv[i + 1], "-") == 0) {
            if (write(STDOUT_FILENO, capture.data(), capture.size()) < 0) perror("fake_tcpdump");
            continue;
        }
        int fd = open(argv[i + 1], O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        if (fd >= 0) {
            fchmod(fd, 0600);
            if (write(fd, capture.data(), capture.size()) < 0) perror("fake_tcpdump");
            close(fd);
        }
    }

    std::string args;
    for (int i = 0; i < argc; ++i) args.append(argv[i]).append("\n");
    std::string record = recordDir + "/" + std::to_string(getpid());
    if (!writeRecord(record + ".args", args)) {
        perror("fake_tcpdump: record");
        return 2;
    }

    siginfo_t info;
    timespec giveUp = {kGiveUpSeconds, 0};
    int signal;
    do {
        signal = sigtimedwait(&terminate, &info, &giveUp);
    } while (signal < 0 && errno == EINTR);
    if (signal < 0) return 1;
    std::string terminated = std::to_string(info.si_pid) + " " + std::to_string(signal);
    return writeRecord(record + ".terminated", terminated) ? 0 : 2;
}
