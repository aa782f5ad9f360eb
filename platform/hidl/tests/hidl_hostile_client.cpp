// A client that tries to hold a server's binder threads, for the tests of the servers built on the
// runtime: a callback endpoint whose listen backlog is full, and dumps into pipes nobody drains.

#define LOG_TAG "hidl_hostile_client"

#include <android-base/unique_fd.h>
#include <cutils/native_handle.h>
#include <fcntl.h>
#include <hidl/HidlBinderSupport.h>
#include <hidl/ServiceManagement.h>
#include <stdio.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <chrono>
#include <deque>
#include <string>
#include <utility>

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

namespace {

constexpr const char* kUsage =
        "usage: hidl_hostile_client deaf-call DESCRIPTOR INSTANCE CODE ARG\n"
        "       hidl_hostile_client debug DESCRIPTOR INSTANCE SECONDS\n"
        "deaf-call: binds an endpoint that never accepts, its listen backlog full, and calls\n"
        "  method CODE of the instance with the int32 ARG and that endpoint as a callback\n"
        "  (startService's arguments); prints how long the call took, then stays until killed.\n"
        "debug: for SECONDS, calls IBase::debug of the instance again and again, each time into\n"
        "  a full pipe that is never read (the last 16 kept open); prints when the first call\n"
        "  returned and how many calls were made.\n";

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
    Parcel data, reply;
    data.writeInterfaceToken(descriptor);
    data.writeInt32(arg);
    data.writeStrongBinder(deaf);
    printf("calling\n");
    fflush(stdout);
    const auto start = Clock::now();
    android::status_t err = android::hardware::toBinder(service)->transact(code, data, &reply, 0);
    printf("returned %d in %ld ms\n", err, msSince(start));
    fflush(stdout);
    pause();
    return 0;
}

int debugLoop(const char* descriptor, const char* instance, int seconds) {
    sp<IBase> service = find(descriptor, instance);
    if (service == nullptr) return 1;
    std::deque<std::pair<unique_fd, unique_fd>> open;
    const auto end = Clock::now() + std::chrono::seconds(seconds);
    long calls = 0;
    while (Clock::now() < end) {
        int fds[2];
        if (pipe2(fds, O_CLOEXEC | O_NONBLOCK) != 0) {
            perror("pipe2");
            return 1;
        }
        unique_fd readEnd(fds[0]), writeEnd(fds[1]);
        static const char kFill[4096] = {};
        while (write(writeEnd, kFill, sizeof(kFill)) > 0) {
        }
        fcntl(writeEnd, F_SETFL, 0);  // a plain blocking pipe, full
        native_handle_t* h = native_handle_create(1, 0);
        h->data[0] = writeEnd.get();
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
        open.emplace_back(std::move(readEnd), std::move(writeEnd));
        if (open.size() > 16) open.pop_front();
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
    if (argc == 5 && mode == "debug") return debugLoop(argv[2], argv[3], atoi(argv[4]));
    fputs(kUsage, stderr);
    return 2;
}
