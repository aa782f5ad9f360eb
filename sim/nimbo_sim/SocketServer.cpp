#define LOG_TAG "nimbo_sim"

#include "nimbo_sim/SocketServer.h"

#include <android-base/logging.h>
#include <errno.h>
#include <pthread.h>
#include <string.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <filesystem>

namespace nimbo_sim {

using android::base::unique_fd;

SocketServer::SocketServer(std::string path, Handler handler)
    : mPath(std::move(path)), mHandler(std::move(handler)), mAccepting(0), mStopping(false) {}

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
    mStopping = false;
    int result = addWorkerLocked(fd.get());
    if (result != 0) {
        unlink(mPath.c_str());
        return result;
    }
    mListenFd = std::move(fd);
    return 0;
}

int SocketServer::addWorkerLocked(int listenFd) {
    try {
        mWorkers.emplace_back(&SocketServer::workerLoop, this, listenFd);
    } catch (const std::system_error& e) {
        LOG(ERROR) << "cannot add a worker on " << mPath << ": " << e.what();
        return e.code().value() > 0 ? -e.code().value() : -EAGAIN;
    }
    ++mAccepting;
    return 0;
}

void SocketServer::stop() {
    std::vector<std::thread> workers;
    unique_fd listenFd;
    {
        std::lock_guard<std::mutex> guard(mLock);
        if (mListenFd < 0) return;
        unlink(mPath.c_str());
        mStopping = true;
        // Wakes the workers waiting in accept, and ends the connections being served.
        shutdown(mListenFd, SHUT_RDWR);
        for (int fd : mServing) shutdown(fd, SHUT_RDWR);
        workers = std::move(mWorkers);
        mWorkers.clear();
        listenFd = std::move(mListenFd);
    }
    for (std::thread& worker : workers) worker.join();
    std::lock_guard<std::mutex> guard(mLock);
    mAccepting = 0;
}

void SocketServer::dropConnections() {
    std::lock_guard<std::mutex> guard(mLock);
    for (int fd : mServing) shutdown(fd, SHUT_RDWR);
}

void SocketServer::workerLoop(int listenFd) {
    // Named after the node, so that a profile or `top -H` tells the servers apart.
    const std::string name = "sim " + std::filesystem::path(mPath).filename().string();
    pthread_setname_np(pthread_self(), name.substr(0, 15).c_str());
    for (;;) {
        unique_fd fd(accept4(listenFd, nullptr, nullptr, SOCK_CLOEXEC));
        int acceptErrno = errno;
        {
            std::lock_guard<std::mutex> guard(mLock);
            if (mStopping) return;
            if (fd < 0) {
                if (acceptErrno == EINTR || acceptErrno == ECONNABORTED) continue;
                --mAccepting;
                LOG(ERROR) << "accept on " << mPath << ": " << strerror(acceptErrno);
                return;
            }
            // Someone must be left waiting for the next connection.
            if (--mAccepting == 0 && addWorkerLocked(listenFd) != 0) {
                LOG(ERROR) << "no worker left waiting on " << mPath;
            }
            mServing.insert(fd.get());
        }
        mHandler(fd.get());
        shutdown(fd.get(), SHUT_RDWR);
        std::lock_guard<std::mutex> guard(mLock);
        mServing.erase(fd.get());
        fd.reset();
        if (mStopping) return;
        ++mAccepting;
    }
}

}  // namespace nimbo_sim
