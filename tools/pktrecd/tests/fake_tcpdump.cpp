// Stands in for tcpdump in pktrecd's tests.
//
// Creates the file named after "-w" with mode 0600, then records its arguments, one a line, in
// $DEVICE_ROOT/fake_tcpdump/<pid>.args, and waits for SIGTERM. When the signal comes it records
// the sender's pid in <pid>.terminated and exits with status 0. Both records appear whole (written
// aside, then renamed). It gives up after a minute, so none outlives a failed test.

#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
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
    sigaddset(&terminate, SIGTERM);
    sigprocmask(SIG_BLOCK, &terminate, nullptr);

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

    for (int i = 1; i + 1 < argc; ++i) {
        if (strcmp(argv[i], "-w") != 0) continue;
        int fd = open(argv[i + 1], O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        if (fd >= 0) {
            fchmod(fd, 0600);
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
    return writeRecord(record + ".terminated", std::to_string(info.si_pid)) ? 0 : 2;
}
