// A small charging client: looks the service up and runs one request.

#include <android-base/file.h>
#include <android-base/logging.h>
#include <android-base/parseint.h>
#include <android-base/unique_fd.h>
#include <hidl/HidlSupport.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/mman.h>
#include <unistd.h>
#include <vendor/vantor/vantor_battery/1.1/IVantorBattery.h>

#include <chrono>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "platform/ProcessLogging.h"

using namespace std::chrono_literals;
using android::sp;
using android::hardware::hidl_string;
using android::hardware::hidl_vec;
using android::hardware::Return;
using vendor::vantor::vantor_battery::V1_0::Result;
namespace V1_0 = vendor::vantor::vantor_battery::V1_0;
namespace V1_1 = vendor::vantor::vantor_battery::V1_1;

namespace {

void usage(FILE* out) {
    fprintf(out,
            "usage: vantor_battery_client [--instance NAME] [--version 1.0|1.1] [--no-wait]\n"
            "                            [--timeout SECONDS] CMD\n"
            "Commands:\n"
            "  get                        charging stage and deadline\n"
            "  set-deadline N             set the charging deadline\n"
            "  get-property C I           read property C/I (1.1)\n"
            "  set-property C I V         set property C/I to V (1.1)\n"
            "  ping                       ping the service\n"
            "  chain                      interface chain and hashes\n"
            "  dump                       the service's state, through a descriptor it writes to\n"
            "--version 1.0 talks to the service as a 1.0 client. Without --no-wait the client\n"
            "waits for the service to be registered, for at most --timeout SECONDS (default 10).\n"
            "Exit status 0 when the call worked and returned OK, 1 otherwise, 2 for bad usage.\n");
}

std::string hex(const uint8_t* bytes, size_t size) {
    std::string s;
    char b[3];
    for (size_t i = 0; i < size; ++i) {
        snprintf(b, sizeof(b), "%02x", bytes[i]);
        s += b;
    }
    return s;
}

// Waits for the service to be registered, for at most |seconds|.
template <typename Interface>
sp<Interface> waitForService(const std::string& instance, unsigned seconds) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    for (;;) {
        sp<Interface> service = Interface::tryGetService(instance);
        if (service != nullptr || std::chrono::steady_clock::now() >= deadline) return service;
        std::this_thread::sleep_for(50ms);
    }
}

int report(const android::hardware::details::return_status& ret) {
    if (!ret.isOk()) {
        fprintf(stderr, "call failed: %s\n", ret.description().c_str());
        return 1;
    }
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    platform::SetUpProcessLogging(argv[0]);
    std::string instance = "default";
    std::string version = "1.1";
    bool wait = true;
    unsigned waitSeconds = 10;
    std::vector<std::string> args;
    for (int i = 1; i < argc; ++i) {
        std::string arg = argv[i];
        if (arg == "--help" || arg == "-h") {
            usage(stdout);
            return 0;
        } else if (arg == "--instance" && i + 1 < argc) {
            instance = argv[++i];
        } else if (arg == "--version" && i + 1 < argc) {
            version = argv[++i];
        } else if (arg == "--no-wait") {
            wait = false;
        } else if (arg == "--timeout" && i + 1 < argc) {
            if (!android::base::ParseUint(argv[++i], &waitSeconds, 86400u) || waitSeconds == 0) {
                fprintf(stderr, "--timeout needs a whole number of seconds from 1 to 86400\n");
                usage(stderr);
                return 2;
            }
        } else {
            args.push_back(arg);
        }
    }
    if (args.empty() || (version != "1.0" && version != "1.1")) {
        usage(stderr);
        return 2;
    }
    static const std::set<std::string> kCommands{
            "get", "set-deadline", "get-property", "set-property", "ping", "chain", "dump"};
    // Known before waiting for the service, which may never come.
    if (kCommands.count(args[0]) == 0) {
        fprintf(stderr, "unknown command '%s'\n", args[0].c_str());
        usage(stderr);
        return 2;
    }
    // Quiet by default, its output is the answer; ANDROID_LOG_TAGS, when set, decides.
    if (getenv("ANDROID_LOG_TAGS") == nullptr) {
        android::base::SetMinimumLogSeverity(android::base::WARNING);
    }

    sp<V1_0::IVantorBattery> battery10;
    sp<V1_1::IVantorBattery> battery11;
    if (version == "1.1") {
        battery11 = wait ? waitForService<V1_1::IVantorBattery>(instance, waitSeconds)
                         : V1_1::IVantorBattery::tryGetService(instance);
        battery10 = battery11;
    } else {
        battery10 = wait ? waitForService<V1_0::IVantorBattery>(instance, waitSeconds)
                         : V1_0::IVantorBattery::tryGetService(instance);
    }
    if (battery10 == nullptr) {
        if (wait) {
            fprintf(stderr,
                    "no vendor.vantor.vantor_battery@%s::IVantorBattery/%s registered within %u "
                    "s\n",
                    version.c_str(), instance.c_str(), waitSeconds);
        } else {
            fprintf(stderr, "no vendor.vantor.vantor_battery@%s::IVantorBattery/%s\n",
                    version.c_str(), instance.c_str());
        }
        return 1;
    }

    const std::string& cmd = args[0];
    auto need = [&](size_t n, bool v11) {
        if (args.size() != n + 1) {
            fprintf(stderr, "%s takes %zu arguments\n", cmd.c_str(), n);
            return false;
        }
        if (v11 && battery11 == nullptr) {
            fprintf(stderr, "%s needs --version 1.1\n", cmd.c_str());
            return false;
        }
        return true;
    };
    Result result = Result::OK;
    int status = 0;
    if (cmd == "get" && need(0, false)) {
        status = report(battery10->getChargingStageAndDeadline(
                [&](Result r, const hidl_string& stage, int32_t deadline) {
                    result = r;
                    printf("result %s stage \"%s\" deadline %d\n", V1_0::toString(r).c_str(),
                           stage.c_str(), deadline);
                }));
    } else if (cmd == "set-deadline" && need(1, false)) {
        Return<Result> r = battery10->setChargingDeadline(atoi(args[1].c_str()));
        status = report(r);
        if (status == 0) {
            result = r;
            printf("result %s\n", V1_0::toString(result).c_str());
        }
    } else if (cmd == "get-property" && need(2, true)) {
        status = report(battery11->getProperty(
                atoi(args[1].c_str()), atoi(args[2].c_str()), [&](Result r, int32_t value) {
                    result = r;
                    printf("result %s value %d\n", V1_0::toString(r).c_str(), value);
                }));
    } else if (cmd == "set-property" && need(3, true)) {
        Return<Result> r = battery11->setProperty(atoi(args[1].c_str()), atoi(args[2].c_str()),
                                                  atoi(args[3].c_str()));
        status = report(r);
        if (status == 0) {
            result = r;
            printf("result %s\n", V1_0::toString(result).c_str());
        }
    } else if (cmd == "ping" && need(0, false)) {
        status = report(battery10->ping());
        if (status == 0) printf("alive\n");
    } else if (cmd == "chain" && need(0, false)) {
        std::vector<std::string> chain;
        status = report(battery10->interfaceChain([&](const hidl_vec<hidl_string>& c) {
            for (const auto& d : c) chain.push_back(d);
        }));
        if (status == 0) {
            status = report(battery10->getHashChain(
                    [&](const hidl_vec<android::hardware::hidl_array<uint8_t, 32>>& hashes) {
                        for (size_t i = 0; i < chain.size(); ++i) {
                            printf("%s %s\n", chain[i].c_str(),
                                   i < hashes.size() ? hex(hashes[i].data(), 32).c_str() : "-");
                        }
                    }));
        }
    } else if (cmd == "dump" && need(0, false)) {
        android::base::unique_fd memfd(memfd_create("vantor_battery_dump", MFD_CLOEXEC));
        if (memfd < 0) {
            perror("memfd_create");
            return 1;
        }
        native_handle_t* h = native_handle_create(1, 0);
        h->data[0] = memfd.get();
        android::hardware::hidl_handle handle(h);
        status = report(battery10->debug(handle, {}));
        native_handle_delete(h);
        std::string dump;
        lseek(memfd, 0, SEEK_SET);
        if (status == 0 && android::base::ReadFdToString(memfd, &dump)) printf("%s", dump.c_str());
    } else {
        return 2;  // wrong number of arguments or version, said above
    }
    return status != 0 || result != Result::OK ? 1 : 0;
}
