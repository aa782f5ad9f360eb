#pragma once

#include <android-base/thread_annotations.h>
#include <android-base/unique_fd.h>

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace nimbo_sim {

// A SOCK_SEQPACKET Unix-domain socket listening at a path, serving each connection on a worker
// thread of its own while it lasts. Workers are kept for the next connection, so a client that
// reconnects often costs no thread creation. The handler serves one connection until it returns;
// the server then closes the descriptor.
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
    void acceptLoop(int listenFd, int wakeFd);
    void workerLoop();

    const std::string mPath;
    const Handler mHandler;
    mutable std::mutex mLock;
    std::condition_variable mWork;
    android::base::unique_fd mListenFd GUARDED_BY(mLock);
    android::base::unique_fd mWakeWrite GUARDED_BY(mLock);
    android::base::unique_fd mWakeRead GUARDED_BY(mLock);
    std::thread mAcceptThread GUARDED_BY(mLock);
    std::deque<android::base::unique_fd> mPending GUARDED_BY(mLock);  // accepted, not yet served
    std::set<int> mServing GUARDED_BY(mLock);
    std::vector<std::thread> mWorkers GUARDED_BY(mLock);
    int mIdleWorkers GUARDED_BY(mLock);
    bool mStopping GUARDED_BY(mLock);
};

}  // namespace nimbo_sim
