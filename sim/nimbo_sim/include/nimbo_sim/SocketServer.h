#pragma once

#include <android-base/thread_annotations.h>
#include <android-base/unique_fd.h>

#include <functional>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace nimbo_sim {

// A SOCK_SEQPACKET Unix-domain socket listening at a path, serving each connection on a worker
// thread of its own while it lasts. Workers accept connections themselves and are kept for the
// next one (one is always waiting in accept), so a client that reconnects often costs neither a
// thread nor a hand-over. The handler serves one connection until it returns; the server then
// closes the descriptor.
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
    void workerLoop(int listenFd);
    // Starts a worker that waits in accept. 0 or a negative errno.
    int addWorkerLocked(int listenFd) REQUIRES(mLock);

    const std::string mPath;
    const Handler mHandler;
    mutable std::mutex mLock;
    android::base::unique_fd mListenFd GUARDED_BY(mLock);
    std::set<int> mServing GUARDED_BY(mLock);
    std::vector<std::thread> mWorkers GUARDED_BY(mLock);
    int mAccepting GUARDED_BY(mLock);  // workers waiting in accept
    bool mStopping GUARDED_BY(mLock);
};

}  // namespace nimbo_sim
