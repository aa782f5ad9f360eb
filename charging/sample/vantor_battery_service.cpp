// A sample charging service: registers an in-memory charging implementation and serves it.

#define LOG_TAG "vantor_battery_service"

#include <android-base/logging.h>
#include <hidl/HidlTransportSupport.h>
#include <signal.h>
#include <stdio.h>
#include <string.h>

#include <string>

#include "SampleBattery.h"
#include "platform/ProcessLogging.h"

using android::sp;

namespace {

void usage(FILE* out) {
    fprintf(out,
            "usage: vantor_battery_service [--instance NAME] [--version 1.0|1.1] [--threads N]\n"
            "                              [--misbehave no-callback|double-callback]\n"
            "Registers a sample charging implementation as NAME (default \"default\") under the\n"
            "device root and serves it until killed. --version 1.0 offers only the 1.0\n"
            "interface; --threads sets the binder thread pool (default 1, the main thread);\n"
            "--misbehave breaks the callback rule of getChargingStageAndDeadline and\n"
            "getProperty, which ends the process.\n");
}

}  // namespace

int main(int argc, char** argv) {
    platform::SetUpProcessLogging(argv[0]);
    std::string instance = "default";
    std::string version = "1.1";
    int threads = 1;
    sample::Misbehaviour misbehaviour = sample::Misbehaviour::kNone;
    for (int i = 1; i < argc; ++i) {
        std::string arg = argv[i];
        bool hasValue = i + 1 < argc;
        if (arg == "--help" || arg == "-h") {
            usage(stdout);
            return 0;
        } else if (arg == "--instance" && hasValue) {
            instance = argv[++i];
        } else if (arg == "--version" && hasValue) {
            version = argv[++i];
        } else if (arg == "--threads" && hasValue) {
            threads = atoi(argv[++i]);
        } else if (arg == "--misbehave" && hasValue) {
            std::string mode = argv[++i];
            if (mode == "no-callback") {
                misbehaviour = sample::Misbehaviour::kNoCallback;
            } else if (mode == "double-callback") {
                misbehaviour = sample::Misbehaviour::kDoubleCallback;
            } else {
                fprintf(stderr, "vantor_battery_service: unknown misbehaviour '%s'\n",
                        mode.c_str());
                return 2;
            }
        } else {
            fprintf(stderr, "vantor_battery_service: bad argument '%s'\n", arg.c_str());
            usage(stderr);
            return 2;
        }
    }
    if ((version != "1.0" && version != "1.1") || threads < 1 || threads > 64 ||
        !android::hardware::isValidInstanceName(instance)) {
        fprintf(stderr, "vantor_battery_service: bad --version, --threads or --instance\n");
        return 2;
    }

    // Clients hand in descriptors to write to (the dump); one they closed must not end us.
    signal(SIGPIPE, SIG_IGN);
    android::hardware::configureRpcThreadpool(threads, true /* callerWillJoin */);
    sp<sample::SampleBattery> battery = new sample::SampleBattery(misbehaviour);
    android::status_t status;
    if (version == "1.1") {
        status = battery->registerAsService(instance);
    } else {
        sp<sample::SampleBattery10> battery10 = new sample::SampleBattery10(battery);
        status = battery10->registerAsService(instance);
    }
    if (status != android::OK) {
        LOG(ERROR) << "cannot register " << instance << ": "
                   << android::hardware::statusToString(status);
        return 1;
    }
    LOG(INFO) << "serving vendor.vantor.vantor_battery@" << version << "::IVantorBattery/"
              << instance;
    android::hardware::joinRpcThreadpool();
}
