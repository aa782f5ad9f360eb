// nimbomanagerd: owns the image coprocessor for all clients and serves
// vendor.vantor_vellumix@1.0::IManagerService as instance "default".
#define LOG_TAG "nimbomanagerd"

#include <android-base/logging.h>
#include <hidl/HidlTransportSupport.h>
#include <signal.h>
#include <string.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cstdio>

#include "ManagerServer.h"
#include "NimboFileUtil.h"
#include "StartUp.h"
#include "platform/ProcessLogging.h"

namespace {

constexpr const char* kUsage =
        "usage: nimbomanagerd [--help]\n"
        "\n"
        "Brings the image coprocessor up (power on, manager channel, suspend; up to 5 attempts)\n"
        "and serves vendor.vantor_vellumix@1.0::IManagerService as instance \"default\" on one\n"
        "binder thread until it is killed. Without a coprocessor, or when every attempt fails,\n"
        "it stays up without registering. Every fixed path is taken under $DEVICE_ROOT when set.\n";

}  // namespace

int main(int argc, char** argv) {
    platform::SetUpProcessLogging(argv[0]);
    if (argc > 1) {
        const bool help = strcmp(argv[1], "--help") == 0 || strcmp(argv[1], "-h") == 0;
        fputs(kUsage, help ? stdout : stderr);
        return help ? 0 : 2;
    }
    using android::NimboManager::ManagerServer;
    // Clients hand in descriptors to write to (the dump); one they closed must not end us.
    signal(SIGPIPE, SIG_IGN);
    // The binder runtime gives clients a share of the descriptor limit and keeps the rest for
    // the chip's channels, restarts and dumps: serve with all the limit the system allows.
    rlimit files{};
    if (getrlimit(RLIMIT_NOFILE, &files) == 0 && files.rlim_cur < files.rlim_max) {
        files.rlim_cur = files.rlim_max;
        if (setrlimit(RLIMIT_NOFILE, &files) != 0) PLOG(WARNING) << "main: setrlimit";
    }

    if (!android::NimboPowerKite::isNimboPresent()) {
        LOG(ERROR) << "main: Nimbo is not present.";
        pause();
        return 1;
    }
    LOG(INFO) << "main: Nimbo is present.";

    android::hardware::configureRpcThreadpool(1, true /* callerWillJoin */);
    android::sp<ManagerServer> server = new ManagerServer();
    if (!android::NimboManager::startUpWithRetries(*server)) {
        pause();
        return 1;
    }
    if (server->registerAsService("default") == android::OK) {
        android::hardware::joinRpcThreadpool();
    } else {
        LOG(ERROR) << "main: Could not start nimbomanagerd.";
    }
    server.clear();
    return 1;
}
