// nimbo_sim: the coprocessor simulator as a program, and its control command.

#define LOG_TAG "nimbo_sim"

#include <android-base/logging.h>
#include <android-base/parseint.h>
#include <stdio.h>
#include <string.h>

#include <string>
#include <vector>

#include "nimbo_sim/Simulator.h"
#include "platform/DevicePath.h"
#include "platform/ProcessLogging.h"
#include "sim_common/ControlSocket.h"
#include "sim_common/StopSignals.h"

using namespace std::chrono_literals;

namespace {

const char kUsage[] =
        "usage: nimbo_sim [--transition-ms MS] [--boot-ms MS] [--resume-ms MS]\n"
        "                 [--suspend-ms MS] [--off-ms MS] [--standby-ms MS]\n"
        "                 [--firmware-boot-ms MS] [--wait-limit-ms MS] [--status-delay-ms MS]\n"
        "                 [--fw-version TEXT] [--absent]\n"
        "       nimbo_sim --wait-ready [SECONDS]\n"
        "       nimbo_sim ctl COMMAND [ARGS...]\n"
        "\n"
        "Simulates the image coprocessor and its driver under $DEVICE_ROOT until interrupted:\n"
        "the state device /dev/kpx_sm, the error-event attribute\n"
        "/sys/devices/virtual/misc/kpx_sm/error_event, the coprocessor channels /dev/nimbocomm\n"
        "and the control socket /dev/nimbo_sim/control.\n"
        "\n"
        "  --transition-ms MS   sets every time below at once (0: an instant chip)\n"
        "  --boot-ms MS         a cold boot (default 80)\n"
        "  --resume-ms MS       a resume from suspend (default 30)\n"
        "  --suspend-ms MS      a suspend, once the chip had the suspend request (default 20)\n"
        "  --off-ms MS          a power-off (default 10)\n"
        "  --standby-ms MS      a clock switch to Standby (default 10)\n"
        "  --firmware-boot-ms MS  the first boot after a firmware update (default 250)\n"
        "                       (the options apply in the order given)\n"
        "  --wait-limit-ms MS   longest wait-for-state before it fails with ETIMEDOUT (default "
        "5000)\n"
        "  --status-delay-ms MS time before the chip answers a service start or stop (default 0)\n"
        "  --fw-version TEXT    firmware version (at most 24 bytes, ending in .NNN.NNN)\n"
        "  --absent             start without the state device node (the chip is not present)\n"
        "\n"
        "'nimbo_sim --wait-ready' waits until a simulator under $DEVICE_ROOT serves everything "
        "its\n"
        "command line asked for (at most SECONDS, default 10): exit 0 once it does, 2 when none\n"
        "did in time.\n"
        "\n"
        "'nimbo_sim ctl' sends one command to a running simulator; it prints the reply and exits\n"
        "0, or 1 when the command was refused, 2 when no simulator answers. Commands:\n";

std::string UsageText() {
    return std::string(kUsage) + nimbo_sim::Simulator::ControlHelp();
}

int Usage(FILE* out, int status) {
    fputs(UsageText().c_str(), out);
    return status;
}

}  // namespace

int main(int argc, char** argv) {
    platform::SetUpProcessLogging(argv[0]);
    std::vector<std::string> args(argv + 1, argv + argc);
    int status;
    if (sim_common::RunControlCommandIfAsked("nimbo_sim",
                                             platform::DevicePath(nimbo_sim::kControlPath), args,
                                             0s, UsageText(), &status) ||
        sim_common::WaitUntilReadyIfAsked(
                "nimbo_sim", platform::DevicePath(nimbo_sim::kControlPath), args, &status)) {
        return status;
    }

    nimbo_sim::Simulator simulator;
    bool present = true;
    std::string reply;
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string& arg = args[i];
        int ms;
        if (arg == "-h" || arg == "--help") return Usage(stdout, 0);
        if (arg == "--absent") {
            present = false;
        } else if ((arg == "--transition-ms" || arg == "--wait-limit-ms" ||
                    arg == "--status-delay-ms") &&
                   i + 1 < args.size() && android::base::ParseInt(args[i + 1], &ms, 0)) {
            if (arg == "--transition-ms") {
                simulator.chip().setTransitionTime(std::chrono::milliseconds(ms));
            } else if (arg == "--status-delay-ms") {
                simulator.manager().setStatusDelay(std::chrono::milliseconds(ms));
            } else {
                simulator.chip().setWaitLimit(std::chrono::milliseconds(ms));
            }
            ++i;
        } else if (arg.size() > 5 && arg.compare(0, 2, "--") == 0 &&
                   arg.compare(arg.size() - 3, 3, "-ms") == 0 && i + 1 < args.size() &&
                   simulator.control({"set", arg.substr(2), args[i + 1]}, &reply)) {
            ++i;  // one of the chip's timings
        } else if (arg == "--fw-version" && i + 1 < args.size()) {
            if (!simulator.chip().setFwVersion(args[++i])) {
                fprintf(stderr, "nimbo_sim: bad firmware version '%s'\n", args[i].c_str());
                return 2;
            }
        } else {
            fprintf(stderr, "nimbo_sim: bad argument '%s'\n", arg.c_str());
            return Usage(stderr, 2);
        }
    }

    // Signals are taken by stopSignals.wait() below, never by another thread.
    sim_common::StopSignals stopSignals;

    int result = simulator.start();
    if (result != 0) {
        fprintf(stderr, "nimbo_sim: cannot start under '%s': %s\n", platform::DeviceRoot().c_str(),
                strerror(-result));
        return 1;
    }
    if (!present) simulator.setPresent(false);
    simulator.setReady();
    LOG(INFO) << "serving under '" << platform::DeviceRoot() << "'";
    int signal = stopSignals.wait();
    LOG(INFO) << "stopping on signal " << signal;
    simulator.stop();
    return 0;
}
