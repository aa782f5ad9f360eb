#define LOG_TAG "hwbinder"

#include "DumpWriter.h"

#include <android-base/logging.h>
#include <errno.h>
#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <string.h>
#include <sys/epoll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

namespace android {
namespace hardware {

using android::base::unique_fd;

namespace {

// A write into a pipe whose reader has gone raises SIGPIPE for the writing thread: keep it from
// ending a process that did not ignore it, and take it back so nothing is left pending.
ssize_t writeWithoutSigpipe(int fd, const char* data, size_t size) {
    sigset_t sigpipe, old, pending;
    sigemptyset(&sigpipe);
    sigaddset(&sigpipe, SIGPIPE);
    sigpending(&pending);
    const bool wasPending = sigismember(&pending, SIGPIPE) == 1;
    pthread_sigmask(SIG_BLOCK, &sigpipe, &old);
    ssize_t n = write(fd, data, size);
    const int error = errno;
    if (n < 0 && error == EPIPE && !wasPending) {
        const timespec now{};
        TEMP_FAILURE_RETRY(sigtimedwait(&sigpipe, nullptr, &now));
    }
    pthread_sigmask(SIG_SETMASK, &old, nullptr);
    errno = error;
    return n;
}

// The client shares the flags of the descriptor it handed in, so they are left alone; a pipe or a
// terminal is written through a description of this process's own that does not block instead
// (a terminal polls writable with less room than one write takes, and a client may fill a pipe
// between a poll and a write). 0 with |*own| open, or the errno that ends the dump.
int reopenNonBlocking(int fd, unique_fd* own) {
    // Opened again by path, a descriptor the client could only read would become writable.
    const int flags = fcntl(fd, F_GETFL);
    if (flags < 0) return errno;
    if ((flags & O_ACCMODE) == O_RDONLY) return EBADF;  // what a write would have given
    const std::string path = "/proc/self/fd/" + std::to_string(fd);
    own->reset(
            TEMP_FAILURE_RETRY(open(path.c_str(), O_WRONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC)));
    if (*own >= 0) return 0;
    // A pipe (or FIFO) without a reader cannot be opened for writing without waiting.
    return errno == ENXIO ? EPIPE : errno;
}

}  // namespace

DumpWriter* DumpWriter::self() {
    static DumpWriter* instance = new DumpWriter();  // never destroyed, as the loop it feeds
    return instance;
}

int DumpWriter::writeAvailable(int fd, Kind kind, const std::string& text, size_t* written) {
    while (*written < text.size()) {
        const char* data = text.data() + *written;
        size_t size = text.size() - *written;
        ssize_t n;
        if (kind == Kind::kSocket) {
            n = send(fd, data, size, MSG_DONTWAIT | MSG_NOSIGNAL);
        } else {
            // A file, or a descriptor of this process's own that does not block
            // (reopenNonBlocking).
            n = writeWithoutSigpipe(fd, data, size);
        }
        if (n < 0) {
            if (errno == EINTR) continue;
            return errno == EWOULDBLOCK ? EAGAIN : errno;
        }
        if (n == 0) return EAGAIN;
        *written += static_cast<size_t>(n);
    }
    return 0;
}

void DumpWriter::write(int fd, std::string text, std::chrono::milliseconds deadline,
                       DumpCutShort onCutShort) {
    Dump dump;
    dump.text = std::move(text);
    dump.onCutShort = std::move(onCutShort);
    struct stat st;
    if (fstat(fd, &st) != 0) {
        finish(&dump, errno);
        return;
    }
    dump.kind = S_ISSOCK(st.st_mode)  ? Kind::kSocket
                : S_ISREG(st.st_mode) ? Kind::kRegular
                                      : Kind::kOther;
    if (dump.kind == Kind::kOther) {
        int error = reopenNonBlocking(fd, &dump.fd);
        if (error != 0) {
            finish(&dump, error);
            return;
        }
        fd = dump.fd.get();
    }
    int error = writeAvailable(fd, dump.kind, dump.text, &dump.written);
    if (error != EAGAIN) {
        finish(&dump, error);
        return;
    }
    if (dump.fd < 0) dump.fd.reset(fcntl(fd, F_DUPFD_CLOEXEC, 0));
    if (dump.fd < 0) {
        finish(&dump, errno);
        return;
    }
    dump.deadline = std::chrono::steady_clock::now() + deadline;
    bool admitted = false;
    {
        std::lock_guard<std::mutex> lock(mLock);
        const size_t left = dump.text.size() - dump.written;
        if (mPendingCount < kMaxPending && mPendingBytes + left <= kMaxPendingBytes) {
            mPendingCount++;
            mPendingBytes += left;
            admitted = true;
        }
    }
    if (!admitted) {
        // Over the bounds: the descriptor is closed and the owner told without the lock held.
        dump.fd.reset();
        finish(&dump, ENOBUFS);
        return;
    }
    unique_fd own = std::move(dump.fd);
    auto pending = std::make_shared<Dump>(std::move(dump));
    ProcessState::LoopWait wait;
    wait.events = EPOLLOUT;
    wait.deadline = pending->deadline;
    ProcessState::self()->addFd(
            std::move(own), std::move(wait),
            [this, pending](int fd, uint32_t events) { return writeMore(pending, fd, events); });
}

ProcessState::LoopWait DumpWriter::writeMore(const std::shared_ptr<Dump>& dump, int fd,
                                             uint32_t events) {
    const size_t before = dump->written;
    int error = EAGAIN;
    if (events != 0) error = writeAvailable(fd, dump->kind, dump->text, &dump->written);
    if (error == EAGAIN && dump->deadline <= std::chrono::steady_clock::now()) error = ETIMEDOUT;
    const bool done = error != EAGAIN;
    {
        std::lock_guard<std::mutex> lock(mLock);
        mPendingBytes -= (done ? dump->text.size() : dump->written) - before;
        if (done) mPendingCount--;
    }
    ProcessState::LoopWait next;
    if (done) {
        // The loop closes the descriptor first: the reader sees the end of what it got.
        next.onRemoved = [dump, error]() { finish(dump.get(), error); };
    } else {
        next.events = EPOLLOUT;
        next.deadline = dump->deadline;
    }
    return next;
}

void DumpWriter::finish(Dump* dump, int error) {
    if (dump->written < dump->text.size() && dump->onCutShort) {
        dump->onCutShort(dump->written, dump->text.size(), error);
    }
}

size_t DumpWriter::pending() {
    std::lock_guard<std::mutex> lock(mLock);
    return mPendingCount;
}

}  // namespace hardware
}  // namespace android
