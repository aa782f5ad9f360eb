#define LOG_TAG "nimbo_sim"

#include "nimbo_sim/SocketServer.h"

#include <android-base/logging.h>
#include <errno.h>
#include <poll.h>
#include <string.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <filesystem>

namespace nimbo_sim {

using android::base::unique_fd;

SocketServer::SocketServer(std::string path, Handler handler)
    : mPath(std::move(path)), mHandler(std::move(handler)), mIdleWorkers(0), mStopping(false) {}

SocketServer::~SocketServer() {
    stop();
}

bool SocketServer::running() const {
    std::lock_guard<std::mutex> guard(mLock);
    return mListenFd >= 0;
}

int SocketServer::start() {
    std::lock_guard<std::mutex> guard(mLock);
    if (mListenFd >= 0) return 0;
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    if (mPath.size() >= sizeof(address.sun_path)) return -ENAMETOOLONG;
    memcpy(address.sun_path, mPath.c_str(), mPath.size() + 1);
    std::error_code ignored;
    std::filesystem::create_directories(std::filesystem::path(mPath).parent_path(), ignored);
    unlink(mPath.c_str());
    unique_fd fd(socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0));
    if (fd < 0) return -errno;
    if (bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0) return -errno;
    if (listen(fd, 64) != 0) return -errno;
    int pipeFds[2];
    if (pipe2(pipeFds, O_CLOEXEC) != 0) return -errno;
    mWakeRead.reset(pipeFds[0]);
    mWakeWrite.reset(pipeFds[1]);
    mListenFd = std::move(fd);
    mStopping = false;
    mAcceptThread = std::thread(&SocketServer::acceptLoop, this, mListenFd.get(), mWakeRead.get());
    return 0;
}

void SocketServer::stop() {
    std::thread acceptThread;
    {
        std::lock_guard<std::mutex> guard(mLock);
        if (mListenFd < 0) return;
        unlink(mPath.c_str());
        char wake = 'w';
        (void)!write(mWakeWrite, &wake, 1);
        acceptThread = std::move(mAcceptThread);
    }
    acceptThread.join();
    std::vector<std::thread> workers;
    {
        std::lock_guard<std::mutex> guard(mLock);
        mListenFd.reset();
        mWakeRead.reset();
        mWakeWrite.reset();
        mStopping = true;
        mPending.clear();
        for (int fd : mServing) shutdown(fd, SHUT_RDWR);
        workers = std::move(mWorkers);
        mWorkers.clear();
        mIdleWorkers = 0;
    }
    mWork.notify_all();
    for (std::thread& worker : workers) worker.join();
}

void SocketServer::dropConnections() {
    std::lock_guard<std::mutex> guard(mLock);
    for (int fd : mServing) shutdown(fd, SHUT_RDWR);
    for (const unique_fd& fd : mPending) shutdown(fd, SHUT_RDWR);
}

void SocketServer::workerLoop() {
    std::unique_lock<std::mutex> lock(mLock);
    for (;;) {
        ++mIdleWorkers;
        mWork.wait(lock, [this] { return mStopping || !mPending.empty(); });
        --mIdleWorkers;
        if (mStopping) return;
        unique_fd fd = std::move(mPending.front());
        mPending.pop_front();
        mServing.insert(fd.get());
        lock.unlock();
        mHandler(fd.get());
        shutdown(fd.get(), SHUT_RDWR);
        lock.lock();
        mServing.erase(fd.get());
        fd.reset();
    }
}

void SocketServer::acceptLoop(int listenFd, int wakeFd) {
    for (;;) {
        pollfd fds[2] = {{listenFd, POLLIN, 0}, {wakeFd, POLLIN, 0}};
        if (poll(fds, 2, -1) < 0) {
            if (errno == EINTR) continue;
            PLOG(ERROR) << "poll on " << mPath;
            return;
        }
        if (fds[1].revents != 0) return;
        unique_fd fd(accept4(listenFd, nullptr, nullptr, SOCK_CLOEXEC));
        if (fd < 0) continue;
        std::lock_guard<std::mutex> guard(mLock);
        mPending.push_back(std::move(fd));
        if (mIdleWorkers < static_cast<int>(mPending.size())) {
            try {
                mWorkers.emplace_back(&SocketServer::workerLoop, this);
            } catch (const std::system_error& e) {
                LOG(ERROR) << "cannot serve a connection on " << mPath << ": " << e.what();
                mPending.pop_back();
                continue;
            }
        }
        mWork.notify_one();
    }
}

}  // namespace nimbo_sim
