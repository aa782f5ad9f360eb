// A client that attacks a server built on the runtime, for the servers' tests: it tries to hold
// their binder threads (a callback endpoint whose listen backlog is full, dumps into pipes and
// terminals nobody drains), to pass another process's object as its own, to fill their descriptor
// table with descriptors parked in half-sent messages, and to flood their log.

#define LOG_TAG "hidl_hostile_client"

#include <android-base/unique_fd.h>
#include <cutils/native_handle.h>
#include <fcntl.h>
#include <hidl/HidlBinderSupport.h>
#include <hidl/ServiceManagement.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <chrono>
#include <deque>
#include <memory>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "Connection.h"
#include "ProcessState.h"
#include "platform/ProcessLogging.h"

using android::sp;
using android::base::unique_fd;
using android::hardware::hidl_handle;
using android::hardware::IBinder;
using android::hardware::Parcel;
using android::hidl::base::V1_0::IBase;
using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

namespace {

constexpr const char* kUsage =
        "usage: hidl_hostile_client deaf-call DESCRIPTOR INSTANCE CODE ARG\n"
        "       hidl_hostile_client forged-call DESCRIPTOR INSTANCE CODE ARG ENDPOINT\n"
        "       hidl_hostile_client park-fds DESCRIPTOR INSTANCE CONNECTIONS FDS\n"
        "       hidl_hostile_client debug DESCRIPTOR INSTANCE SECONDS [INTO [CALLS]]\n"
        "deaf-call: binds an endpoint that never accepts, its listen backlog full, and calls\n"
        "  method CODE of the instance with the int32 ARG and that endpoint as a callback\n"
        "  (startService's arguments); prints how long the call took, then stays until killed.\n"
        "forged-call: calls method CODE with the int32 ARG and, as the callback, object 1 at\n"
        "  ENDPOINT (another process's) marked as this process's own; prints the call's result\n"
        "  and how long it took, then stays until killed.\n"
        "park-fds: opens CONNECTIONS connections to the instance and sends on each the header of\n"
        "  a 1 MiB call with FDS descriptors (at most 253), then one byte of it a second (so it\n"
        "  never stalls); a connection the server closes is opened and parked again. Prints each\n"
        "  round (a second) how many are parked, until killed.\n"
        "debug: for SECONDS (or until CALLS calls were made), calls IBase::debug of the instance\n"
        "  again and again, each time INTO: full-pipe (default), a full pipe never read (the last\n"
        "  16 kept open); pty, one terminal whose other side is never read; closed-pipe, a pipe\n"
        "  whose reader has gone. Prints when the first call returned and how many were made.\n";

sp<IBase> find(const char* descriptor, const char* instance) {
    sp<IBase> service = android::hardware::details::getRawServiceInternal(descriptor, instance,
                                                                          true /* retry */, false);
    if (service == nullptr) fprintf(stderr, "no %s/%s\n", descriptor, instance);
    return service;
}

long msSince(Clock::time_point start) {
    return static_cast<long>(
            std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count());
}

// Makes the call, prints its result and how long it took, and stays until killed.
int callAndStay(const sp<IBase>& service, uint32_t code, const Parcel& data) {
    Parcel reply;
    const auto start = Clock::now();
    android::status_t err = android::hardware::toBinder(service)->transact(code, data, &reply, 0);
    printf("returned %d in %ld ms\n", err, msSince(start));
    fflush(stdout);
    pause();
    return 0;
}

int deafCall(const char* descriptor, const char* instance, uint32_t code, int32_t arg) {
    // Backlog 0 takes one connection; this process's own fills it.
    const std::string endpoint = "hwbinder:" + std::to_string(getpid()) + ":deaf";
    unique_fd listener(socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    memcpy(addr.sun_path + 1, endpoint.data(), endpoint.size());
    socklen_t len = offsetof(sockaddr_un, sun_path) + 1 + endpoint.size();
    unique_fd filler;
    if (bind(listener, reinterpret_cast<sockaddr*>(&addr), len) != 0 || listen(listener, 0) != 0 ||
        android::hardware::connectEndpoint(endpoint, &filler) != android::OK) {
        perror("deaf endpoint");
        return 1;
    }
    unique_fd probe;
    if (android::hardware::connectEndpoint(endpoint, &probe, false) != android::WOULD_BLOCK) {
        fprintf(stderr, "the endpoint's backlog is not full\n");
        return 1;
    }
    sp<IBinder> deaf;
    if (android::hardware::ProcessState::self()->unflattenBinder(endpoint, 1, false, &deaf) !=
        android::OK) {
        return 1;
    }
    sp<IBase> service = find(descriptor, instance);
    if (service == nullptr) return 1;
    Parcel data;
    data.writeInterfaceToken(descriptor);
    data.writeInt32(arg);
    data.writeStrongBinder(deaf);
    printf("calling\n");
    fflush(stdout);
    return callAndStay(service, code, data);
}

int forgedCall(const char* descriptor, const char* instance, uint32_t code, int32_t arg,
               const char* endpoint) {
    sp<IBase> service = find(descriptor, instance);
    if (service == nullptr) return 1;
    Parcel data;
    data.writeInterfaceToken(descriptor);
    data.writeInt32(arg);
    // A binder object as the wire has it: kind 1 (an object of the sender), its id, its endpoint.
    data.writeInt32(1);
    data.writeUint64(1);
    data.writeCString(endpoint);
    return callAndStay(service, code, data);
}

// Sends the header of a 1 MiB call with |count| descriptors (all copies of |fd|) on |c|.
bool parkOn(int c, int fd, int count) {
    android::hardware::MessageHeader header{
            android::hardware::kMessageMagic, 1, 1, 1, 0, Parcel::kMaxDataSize,
            static_cast<uint32_t>(count)};
    std::vector<int> fds(count, fd);
    iovec iov{&header, sizeof(header)};
    alignas(cmsghdr) char control[CMSG_SPACE(sizeof(int) * Parcel::kMaxFds)];
    msghdr msg{};
    msg.msg_iov = &iov;
    msg.msg_iovlen = 1;
    msg.msg_control = control;
    msg.msg_controllen = CMSG_SPACE(sizeof(int) * fds.size());
    cmsghdr* cmsg = CMSG_FIRSTHDR(&msg);
    cmsg->cmsg_level = SOL_SOCKET;
    cmsg->cmsg_type = SCM_RIGHTS;
    cmsg->cmsg_len = CMSG_LEN(sizeof(int) * fds.size());
    memcpy(CMSG_DATA(cmsg), fds.data(), sizeof(int) * fds.size());
    return sendmsg(c, &msg, MSG_NOSIGNAL | MSG_DONTWAIT) == static_cast<ssize_t>(sizeof(header));
}

int parkFds(const char* descriptor, const char* instance, int connections, int count) {
    if (count < 1 || count > static_cast<int>(Parcel::kMaxFds)) return 2;
    sp<IBase> service = find(descriptor, instance);
    if (service == nullptr) return 1;
    const std::string endpoint = android::hardware::toBinder(service)->remoteBinder()->endpoint();
    unique_fd parked(open("/proc/self/exe", O_RDONLY | O_CLOEXEC));
    std::vector<unique_fd> open(connections);
    for (long round = 1;; ++round) {
        for (unique_fd& c : open) {
            char byte = 0;
            const bool closed = c >= 0 && recv(c, &byte, 1, MSG_PEEK | MSG_DONTWAIT) == 0;
            if (c < 0 || closed) {
                c.reset();
                if (android::hardware::connectEndpoint(endpoint, &c, false) != android::OK ||
                    !parkOn(c, parked, count)) {
                    c.reset();
                }
            } else {
                send(c, &byte, 1, MSG_NOSIGNAL | MSG_DONTWAIT);  // progress, one byte
            }
        }
        size_t kept = 0;
        for (const unique_fd& c : open) kept += c >= 0 ? 1 : 0;
        printf("round %ld: %zu connections parked\n", round, kept);
        fflush(stdout);
        std::this_thread::sleep_for(1s);
    }
}

// The descriptor each debug call gets, and what keeps it as the attack wants it.
class DumpTarget {
  public:
    static std::unique_ptr<DumpTarget> make(const std::string& into) {
        auto target = std::make_unique<DumpTarget>();
        if (into == "pty") {
            target->mOther.reset(posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC));
            if (target->mOther < 0 || grantpt(target->mOther) != 0 ||
                unlockpt(target->mOther) != 0) {
                return nullptr;
            }
            target->mFd.reset(open(ptsname(target->mOther), O_WRONLY | O_NOCTTY | O_CLOEXEC));
            if (target->mFd < 0) return nullptr;
            target->mReuse = true;
        } else if (into != "full-pipe" && into != "closed-pipe") {
            return nullptr;
        }
        target->mClosed = into == "closed-pipe";
        return target;
    }
    // The descriptor for the next call.
    int next() {
        if (mReuse) return mFd.get();
        int fds[2];
        if (pipe2(fds, O_CLOEXEC | O_NONBLOCK) != 0) return -1;
        unique_fd readEnd(fds[0]), writeEnd(fds[1]);
        if (mClosed) {
            readEnd.reset();
        } else {
            static const char kFill[4096] = {};
            while (write(writeEnd, kFill, sizeof(kFill)) > 0) {
            }
            fcntl(writeEnd, F_SETFL, 0);  // a plain blocking pipe, full
        }
        mFd = std::move(writeEnd);
        mKept.emplace_back(std::move(readEnd));
        if (mKept.size() > 16) mKept.pop_front();
        return mFd.get();
    }

  private:
    unique_fd mFd;
    unique_fd mOther;  // the terminal's side nobody reads
    bool mReuse = false;
    bool mClosed = false;
    std::deque<unique_fd> mKept;
};

int debugLoop(const char* descriptor, const char* instance, int seconds, const std::string& into,
              long maxCalls) {
    sp<IBase> service = find(descriptor, instance);
    if (service == nullptr) return 1;
    std::unique_ptr<DumpTarget> target = DumpTarget::make(into);
    if (target == nullptr) {
        fprintf(stderr, "cannot make a %s\n", into.c_str());
        return 1;
    }
    const auto end = Clock::now() + std::chrono::seconds(seconds);
    long calls = 0;
    while (Clock::now() < end && (maxCalls == 0 || calls < maxCalls)) {
        const int fd = target->next();
        if (fd < 0) {
            perror("dump target");
            return 1;
        }
        native_handle_t* h = native_handle_create(1, 0);
        h->data[0] = fd;
        const auto start = Clock::now();
        bool ok = service->debug(hidl_handle(h), {}).isOk();
        native_handle_delete(h);
        if (!ok) {
            fprintf(stderr, "debug failed\n");
            return 1;
        }
        if (++calls == 1) {
            printf("debug call 1 returned in %ld ms\n", msSince(start));
            fflush(stdout);
        }
    }
    printf("%ld debug calls\n", calls);
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    platform::SetUpProcessLogging(argv[0]);
    const std::string mode = argc > 1 ? argv[1] : "";
    if (mode == "--help") {
        fputs(kUsage, stdout);
        return 0;
    }
    if (argc == 6 && mode == "deaf-call") {
        return deafCall(argv[2], argv[3], static_cast<uint32_t>(atoi(argv[4])), atoi(argv[5]));
    }
    if (argc == 7 && mode == "forged-call") {
        return forgedCall(argv[2], argv[3], static_cast<uint32_t>(atoi(argv[4])), atoi(argv[5]),
                          argv[6]);
    }
    if (argc == 6 && mode == "park-fds") {
        return parkFds(argv[2], argv[3], atoi(argv[4]), atoi(argv[5]));
    }
    if (argc >= 5 && argc <= 7 && mode == "debug") {
        return debugLoop(argv[2], argv[3], atoi(argv[4]), argc > 5 ? argv[5] : "full-pipe",
                         argc > 6 ? atol(argv[6]) : 0);
    }
    fputs(kUsage, stderr);
    return 2;
}
