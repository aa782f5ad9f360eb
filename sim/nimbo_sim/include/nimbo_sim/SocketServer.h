#pragma once

#include <android-base/thread_annotations.h>
#include <android-base/unique_fd.h>

#include <functional>
#include <list>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

namespace nimbo_sim {

// A SOCK_SEQPACKET Unix-domain socket listening at a path, serving each connection on a thread of
// its own. The handler serves one connection until it returns; the server closes the descriptor.
class SocketServer {
  public:
    using Handler = std::function<void(int fd)>;

    SocketServer(std::string path, Handler handler);
    ~SocketServer();

    // Creates the socket file (and its folder) and starts accepting. 0 or a negative errno.
    int start();
    // Stops accepting, removes the socket file, ends every connection and waits for the threads.
    void stop();
    bool running() const;
    // Ends every current connection: their peers see the connection close.
    void dropConnections();

    SocketServer(const SocketServer&) = delete;
    SocketServer& operator=(const SocketServer&) = delete;

  private:
    struct Connection {
        android::base::unique_fd fd;
        std::thread thread;
        bool done = false;
    };

    void acceptLoop(int listenFd, int wakeFd);
    void reapLocked(std::list<std::unique_ptr<Connection>>* finished) REQUIRES(mLock);

    const std::string mPath;
    const Handler mHandler;
    mutable std::mutex mLock;
    android::base::unique_fd mListenFd GUARDED_BY(mLock);
    android::base::unique_fd mWakeWrite GUARDED_BY(mLock);
    android::base::unique_fd mWakeRead GUARDED_BY(mLock);
    std::thread mAcceptThread GUARDED_BY(mLock);
    std::list<std::unique_ptr<Connection>> mConnections GUARDED_BY(mLock);
};

}  // namespace nimbo_sim
