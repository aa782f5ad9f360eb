#include <errno.h>
#include <fcntl.h>
#include <hidl/DebugDump.h>
#include <poll.h>
#include <unistd.h>

#include <algorithm>

namespace android {
namespace hardware {

size_t writeDumpWithDeadline(int fd, const std::string& text, std::chrono::milliseconds deadline) {
    const int flags = fcntl(fd, F_GETFL);
    if (flags < 0) return 0;
    if ((flags & O_NONBLOCK) == 0 && fcntl(fd, F_SETFL, flags | O_NONBLOCK) != 0) return 0;
    const auto end = std::chrono::steady_clock::now() + deadline;
    size_t written = 0;
    int error = 0;
    while (written < text.size()) {
        ssize_t n = TEMP_FAILURE_RETRY(write(fd, text.data() + written, text.size() - written));
        if (n > 0) {
            written += n;
            continue;
        }
        if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK) {
            error = errno;
            break;
        }
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                end - std::chrono::steady_clock::now());
        if (left.count() <= 0) {
            error = ETIMEDOUT;
            break;
        }
        pollfd p{fd, POLLOUT, 0};
        int ready = TEMP_FAILURE_RETRY(poll(&p, 1, static_cast<int>(left.count())));
        if (ready < 0) {
            error = errno;
            break;
        }
        if (ready > 0 && (p.revents & (POLLERR | POLLNVAL)) != 0 && (p.revents & POLLOUT) == 0) {
            error = EPIPE;
            break;
        }
    }
    if ((flags & O_NONBLOCK) == 0) fcntl(fd, F_SETFL, flags);
    errno = error;
    return written;
}

DumpReader::DumpReader(int readFd) : mState(std::make_shared<State>(State{readFd, {}})) {
    mThread = std::thread([state = mState] {
        char buffer[16384];
        ssize_t n;
        while ((n = TEMP_FAILURE_RETRY(read(state->fd, buffer, sizeof(buffer)))) > 0) {
            state->text.append(buffer, n);
        }
        close(state->fd);
    });
}

DumpReader::~DumpReader() {
    if (mThread.joinable()) mThread.detach();
}

std::string DumpReader::finish() {
    if (mThread.joinable()) mThread.join();
    return std::move(mState->text);
}

}  // namespace hardware
}  // namespace android
