// What the fuzz targets share: a device root of their own, a far end that answers a connection
// with the packets an input made, and the check that every copy of a descriptor was closed.
#pragma once

#include <android-base/logging.h>
#include <android-base/unique_fd.h>
#include <errno.h>
#include <poll.h>
#include <stdlib.h>
#include <string.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

namespace fuzz_support {

// Makes a fresh folder under TMPDIR (scripts/fuzz points it at a memory file system), sets it as
// DEVICE_ROOT and removes it when the process exits. Returns its path.
inline const std::string& MakeDeviceRoot(const char* name) {
    static std::string root;
    root = (std::filesystem::temp_directory_path() / (std::string(name) + ".XXXXXX")).string();
    if (mkdtemp(root.data()) == nullptr) abort();
    setenv("DEVICE_ROOT", root.c_str(), 1);
    atexit([] {
        std::error_code ignored;
        std::filesystem::remove_all(root, ignored);
    });
    return root;
}

// Drops the base library's log records: a target logs on paths it takes thousands of times.
inline void DropLogs() {
    android::base::SetLogger([](android::base::LogId, android::base::LogSeverity, const char*,
                                const char*, unsigned int, const char*) {});
}

// Reads |fd| (non-blocking) until every writer closed its end, waiting at most |bound|: false when
// one still holds it then, or on a read error.
inline bool ClosedByAllWriters(int fd, std::chrono::milliseconds bound) {
    const auto deadline = std::chrono::steady_clock::now() + bound;
    char drain[4096];
    for (;;) {
        ssize_t n = read(fd, drain, sizeof(drain));
        if (n == 0) return true;
        if (n > 0 || errno == EINTR) continue;
        if (errno != EAGAIN) return false;
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) return false;
        pollfd p{fd, POLLIN, 0};
        poll(&p, 1, static_cast<int>(left.count()));
    }
}

// A far end listening on a SOCK_SEQPACKET socket at |path|. Each connection is answered by the
// function given to serveNext() (which sends what an input made), then read until the caller
// closes it; waitServed() returns once that happened, so inputs do not overlap.
class SeqpacketPeer {
  public:
    using Serve = std::function<void(int connection)>;

    explicit SeqpacketPeer(const std::string& path) {
        mListener.reset(socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0));
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        if (mListener < 0 || path.size() >= sizeof(address.sun_path)) abort();
        memcpy(address.sun_path, path.c_str(), path.size() + 1);
        if (bind(mListener, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0 ||
            listen(mListener, 4) != 0) {
            abort();
        }
        // Lives as long as the process: the targets make one at start.
        std::thread([this] { loop(); }).detach();
    }

    void serveNext(Serve serve) {
        std::lock_guard<std::mutex> lock(mLock);
        mServe = std::move(serve);
        mServed = false;
    }
    void waitServed() {
        std::unique_lock<std::mutex> lock(mLock);
        if (!mCond.wait_for(lock, std::chrono::seconds(10), [this] { return mServed; })) abort();
    }

  private:
    void loop() {
        for (;;) {
            android::base::unique_fd connection(accept4(mListener, nullptr, nullptr, SOCK_CLOEXEC));
            if (connection < 0) continue;
            Serve serve;
            {
                std::lock_guard<std::mutex> lock(mLock);
                serve = std::move(mServe);
            }
            if (serve) serve(connection.get());
            char drain[8192];
            while (recv(connection, drain, sizeof(drain), 0) > 0) {
            }
            connection.reset();
            std::lock_guard<std::mutex> lock(mLock);
            mServed = true;
            mCond.notify_all();
        }
    }

    android::base::unique_fd mListener;
    std::mutex mLock;
    std::condition_variable mCond;
    Serve mServe;
    bool mServed = true;
};

}  // namespace fuzz_support
