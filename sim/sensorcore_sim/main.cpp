// sensorcore_sim: the sensor-core simulator as a program, and its control command.

#define LOG_TAG "sensorcore_sim"

#include <android-base/logging.h>
#include <stdio.h>
#include <string.h>

#include <string>
#include <vector>

#include "platform/DevicePath.h"
#include "platform/ProcessLogging.h"
#include "sensorcore_sim/RegisterService.h"
#include "sensorcore_sim/Simulator.h"
#include "sim_common/ControlSocket.h"
#include "sim_common/StopSignals.h"

using namespace std::chrono_literals;

namespace {

const char kUsage[] =
        "usage: sensorcore_sim [--absent] [--silent]\n"
        "       sensorcore_sim --wait-ready [SECONDS]\n"
        "       sensorcore_sim ctl COMMAND [ARGS...]\n"
        "\n"
        "Simulates the sensor core behind its QMI service (id 400) under $DEVICE_ROOT until\n"
        "interrupted: the service socket /dev/qmi/service-400.0 and the control socket\n"
        "/dev/sensorcore_sim/control.\n"
        "\n"
        "  --absent   start with the service down ('ctl service on' brings it up)\n"
        "  --silent   leave requests unanswered until 'ctl silent off'\n"
        "\n"
        "'sensorcore_sim --wait-ready' waits until a simulator under $DEVICE_ROOT serves all its\n"
        "command line asked for (at most SECONDS, default 10): exit 0 once it does, 2 when none\n"
        "did in time.\n"
        "\n"
        "'sensorcore_sim ctl' sends one command to a running simulator; it prints the reply and\n"
        "exits 0, or 1 when the command was refused, 2 when no simulator answers. Commands:\n";

std::string UsageText() {
    return std::string(kUsage) + sensorcore_sim::Simulator::kControlHelp +
           sensorcore_sim::RegisterService::kControlHelp;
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
    if (sim_common::RunControlCommandIfAsked("sensorcore_sim",
                                             platform::DevicePath(sensorcore_sim::kControlPath),
                                             args, 5s, UsageText(), &status) ||
        sim_common::WaitUntilReadyIfAsked("sensorcore_sim",
                                          platform::DevicePath(sensorcore_sim::kControlPath), args,
                                          &status)) {
        return status;
    }
    bool absent = false;
    bool silent = false;
    for (const std::string& arg : args) {
        if (arg == "-h" || arg == "--help") return Usage(stdout, 0);
        if (arg == "--absent") {
            absent = true;
        } else if (arg == "--silent") {
            silent = true;
        } else {
            fprintf(stderr, "sensorcore_sim: bad argument '%s'\n", arg.c_str());
            return Usage(stderr, 2);
        }
    }

    // Signals are taken by stopSignals.wait() below, never by another thread.
    sim_common::StopSignals stopSignals;

    sensorcore_sim::Simulator simulator;
    simulator.setSilent(silent);
    int result = simulator.start();
    if (result != 0) {
        fprintf(stderr, "sensorcore_sim: cannot start under '%s': %s\n",
                platform::DeviceRoot().c_str(), strerror(-result));
        return 1;
    }
    if (absent) simulator.setServiceUp(false);
    simulator.setReady();
    LOG(INFO) << "serving under '" << platform::DeviceRoot() << "'";
    int signal = stopSignals.wait();
    LOG(INFO) << "stopping on signal " << signal;
    simulator.stop();
    return 0;
}
