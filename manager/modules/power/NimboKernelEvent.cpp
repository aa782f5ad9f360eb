#define LOG_TAG "NimboKernelEvent"

#include "NimboKernelEvent.h"

#include <android-base/logging.h>
#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <time.h>
#include <unistd.h>

#include <system_error>

#include "NimboStateManager.h"
#include "kdev/kdev.h"
#include "platform/DevicePath.h"

namespace android {
namespace NimboPowerKite {

namespace {

// Writes |byte| to a pipe without letting a reader that has gone raise SIGPIPE on the process:
// the signal is blocked for this thread and a SIGPIPE it caused is taken back.
ssize_t WriteWithoutSigpipe(int fd, char byte) {
    sigset_t pipeSignal, previousMask, pending;
    sigemptyset(&pipeSignal);
    sigaddset(&pipeSignal, SIGPIPE);
    sigpending(&pending);
    bool alreadyPending = sigismember(&pending, SIGPIPE) == 1;
    pthread_sigmask(SIG_BLOCK, &pipeSignal, &previousMask);
    ssize_t n;
    do {
        n = write(fd, &byte, 1);
    } while (n < 0 && errno == EINTR);
    int writeErrno = errno;
    if (n < 0 && writeErrno == EPIPE && !alreadyPending) {
        timespec zero{0, 0};
        while (sigtimedwait(&pipeSignal, nullptr, &zero) < 0 && errno == EINTR) {
        }
    }
    pthread_sigmask(SIG_SETMASK, &previousMask, nullptr);
    errno = writeErrno;
    return n;
}

// Pause after a failed poll before the listener polls again.
constexpr int kPollFailurePauseMs = 100;

// Waits up to |timeoutMs| for the stop byte on the pipe; true when it came (or the pipe broke).
bool StopRequestedWithin(int pipeReadFd, int timeoutMs) {
    pollfd entry{pipeReadFd, POLLIN, 0};
    int n;
    do {
        n = ::poll(&entry, 1, timeoutMs);
    } while (n < 0 && errno == EINTR);
    return n > 0;
}

}  // namespace

NimboKernelEvent::NimboKernelEvent(Callback callback)
    : mCallback(std::move(callback)), mPipeWriteFd(-1), mCallbacksRunning(0) {}

NimboKernelEvent::~NimboKernelEvent() {
    stopListeningKernelEventThread();
    // Callbacks run on their own threads and use the owner: wait until they are done.
    std::unique_lock<std::mutex> lock(mLock);
    mCallbacksDone.wait(lock, [this]() REQUIRES(mLock) { return mCallbacksRunning == 0; });
}

int NimboKernelEvent::startListeningKernelEventThread() {
    int pipeFds[2];
    if (pipe2(pipeFds, O_CLOEXEC) != 0) {
        int error = errno;
        LOG(ERROR) << "startListeningKernelEventThread: failed to create a pipe: errno = " << error;
        return -error;
    }
    if (mPipeWriteFd != -1) {
        LOG(ERROR) << "startListeningKernelEventThread: leaked a file descriptor: fd = "
                   << mPipeWriteFd;
    }
    // Two listeners would report every event twice, and replacing a running thread would end
    // the process: the one still running is stopped first.
    stopListeningKernelEventThread();
    mPipeWriteFd = pipeFds[1];
    try {
        mThread = std::thread(&NimboKernelEvent::eventReportingThread, this, pipeFds[0]);
    } catch (const std::system_error& e) {
        int error = e.code().value() > 0 ? e.code().value() : EAGAIN;
        LOG(ERROR) << "startListeningKernelEventThread: failed to create the thread: errno = "
                   << error;
        ::close(pipeFds[0]);
        ::close(pipeFds[1]);
        mPipeWriteFd = -1;
        return -error;
    }
    return 0;
}

void NimboKernelEvent::stopListeningKernelEventThread() {
    if (!mThread.joinable()) return;
    if (WriteWithoutSigpipe(mPipeWriteFd, 'w') < 0) {
        LOG(ERROR) << "stopListeningKernelEventThread: failed to write to pipe file, errno = "
                   << errno;
    }
    mThread.join();
    ::close(mPipeWriteFd);
    mPipeWriteFd = -1;
}

void NimboKernelEvent::eventReportingThread(int pipeReadFd) {
    pthread_setname_np(pthread_self(), "kernel events");
    int eventFd = kdev::open(platform::DevicePath(gNimboErrorEventPath).c_str(), O_RDONLY);
    if (eventFd < 0) {
        LOG(ERROR) << "eventReportingThread: failed to open event reporting file: errno = "
                   << errno;
        ::close(pipeReadFd);
        return;
    }
    // Reading arms the attribute for change notification.
    char discard;
    kdev::read(eventFd, &discard, 1);

    for (;;) {
        pollfd fds[2] = {{eventFd, 0, 0}, {pipeReadFd, POLLIN, 0}};
        int n = kdev::poll(fds, 2, -1);
        if (n < 0) {
            if (errno == EINTR) continue;
            LOG(ERROR) << "eventReportingThread: poll failed: errno = " << errno;
            // Ending here would lose every later event without a word: pause, then listen on
            // (a stop request during the pause still ends the listener).
            if (StopRequestedWithin(pipeReadFd, kPollFailurePauseMs)) break;
            continue;
        }
        if (fds[0].revents & POLLERR) {
            unsigned char value = 0;
            kdev::lseek(eventFd, 0, SEEK_SET);
            if (kdev::read(eventFd, &value, 1) != 1) value = 0;
            LOG(ERROR) << "eventReportingThread: observed error event: value = "
                       << static_cast<char>(value);
            dispatch(value);
        }
        if (fds[1].revents & POLLIN) break;
    }
    ::close(pipeReadFd);
    kdev::close(eventFd);
}

void NimboKernelEvent::dispatch(int value) {
    Callback callback;
    {
        std::lock_guard<std::mutex> guard(mLock);
        if (!mCallback) return;
        callback = mCallback;
        ++mCallbacksRunning;
        try {
            std::thread([this, callback, value] {
                pthread_setname_np(pthread_self(), "error event");
                callback(value);
                std::lock_guard<std::mutex> guard(mLock);
                if (--mCallbacksRunning == 0) mCallbacksDone.notify_all();
            }).detach();
            return;
        } catch (const std::system_error& e) {
            LOG(ERROR) << "eventReportingThread: failed to create the event thread: errno = "
                       << e.code().value();
        }
    }
    // No thread to spare: deliver the event from the listener rather than lose it.
    callback(value);
    std::lock_guard<std::mutex> guard(mLock);
    if (--mCallbacksRunning == 0) mCallbacksDone.notify_all();
}

}  // namespace NimboPowerKite
}  // namespace android
