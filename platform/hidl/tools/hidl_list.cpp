// Lists the registered hardware-interface instances under the device root and pings each.

#include <android-base/logging.h>
#include <fcntl.h>
#include <hidl/DebugDump.h>
#include <hidl/ServiceManagement.h>
#include <stdio.h>
#include <string.h>
#include <unistd.h>

#include <chrono>
#include <vector>

#include "platform/ProcessLogging.h"

using android::sp;
using android::hardware::listRegisteredInstances;
using android::hidl::base::V1_0::IBase;

namespace {

void usage(FILE* out) {
    fprintf(out,
            "usage: hidl_list [--no-ping] [--help]\n"
            "       hidl_list --debug DESCRIPTOR/INSTANCE [OPTION...]\n"
            "Lists every registered instance (descriptor/instance, serving pid, most derived\n"
            "interface) from the registry under $DEVICE_ROOT/dev/hwservicemanager and pings the\n"
            "live ones. Exit status 0, or 1 when a live instance does not answer.\n"
            "With --debug, asks the instance for its state dump (IBase::debug with the options)\n"
            "and prints what it writes to standard output.\n");
}

int debugInstance(const std::string& name, int argc, char** argv, int first) {
    size_t slash = name.rfind('/');
    if (slash == std::string::npos) {
        fprintf(stderr, "hidl_list: --debug needs DESCRIPTOR/INSTANCE\n");
        return 2;
    }
    sp<IBase> service = android::hardware::details::getRawServiceInternal(
            name.substr(0, slash), name.substr(slash + 1), false, false);
    if (service == nullptr) {
        fprintf(stderr, "hidl_list: no live instance %s\n", name.c_str());
        return 1;
    }
    std::vector<android::hardware::hidl_string> options(argv + first, argv + argc);
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0) {
        perror("hidl_list: pipe");
        return 1;
    }
    // Read while the call is in progress, so a dump of any size arrives whole.
    android::hardware::DumpReader reader(fds[0]);
    native_handle_t* h = native_handle_create(1, 0);
    h->data[0] = fds[1];
    android::hardware::Return<void> ret = service->debug(h, options);
    native_handle_close(h);
    native_handle_delete(h);
    if (!ret.isOk()) {
        fprintf(stderr, "hidl_list: debug failed: %s\n", ret.description().c_str());
        return 1;
    }
    const std::string text = reader.finish();
    fwrite(text.data(), 1, text.size(), stdout);
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    platform::SetUpProcessLogging(argv[0]);
    bool ping = true;
    for (int i = 1; i < argc; ++i) {
        if (strcmp(argv[i], "--help") == 0 || strcmp(argv[i], "-h") == 0) {
            usage(stdout);
            return 0;
        } else if (strcmp(argv[i], "--debug") == 0 && i + 1 < argc) {
            android::base::SetMinimumLogSeverity(android::base::WARNING);
            return debugInstance(argv[i + 1], argc, argv, i + 2);
        } else if (strcmp(argv[i], "--no-ping") == 0) {
            ping = false;
        } else {
            fprintf(stderr, "hidl_list: unknown argument '%s'\n", argv[i]);
            usage(stderr);
            return 2;
        }
    }
    android::base::SetMinimumLogSeverity(android::base::WARNING);
    int status = 0;
    auto instances = listRegisteredInstances();
    if (instances.empty()) printf("no registered instances\n");
    for (const auto& e : instances) {
        std::string state = e.alive ? "alive" : "dead";
        if (e.alive && ping) {
            sp<IBase> service = android::hardware::details::getRawServiceInternal(
                    e.descriptor, e.instance, false, false);
            auto start = std::chrono::steady_clock::now();
            bool ok = service != nullptr && service->ping().isOk();
            auto us = std::chrono::duration_cast<std::chrono::microseconds>(
                              std::chrono::steady_clock::now() - start)
                              .count();
            state = ok ? "ping " + std::to_string(us) + " us" : "no answer";
            if (!ok) status = 1;
        }
        printf("%s/%s pid %d (%s) %s\n", e.descriptor.c_str(), e.instance.c_str(), e.pid,
               e.interface.c_str(), state.c_str());
    }
    return status;
}
