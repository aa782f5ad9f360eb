// nimboctl: a client of the coprocessor manager. It starts, stops and votes for services, prints
// their callbacks as they arrive, reads the thermal condition and dumps the daemon's state. Its
// commands are in Commands.cpp.

#include <android-base/parseint.h>
#include <android-base/strings.h>
#include <hidl/HidlTransportSupport.h>
#include <signal.h>
#include <stdio.h>
#include <string.h>
#include <unistd.h>
#include <vendor/vantor_vellumix/1.0/IManagerService.h>

#include <chrono>
#include <iostream>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "Commands.h"
#include "ManagerClient.h"
#include "Output.h"
#include "platform/ProcessLogging.h"

using android::sp;
using nimboctl::Client;
using nimboctl::Command;
using nimboctl::CommandError;
using nimboctl::FindCommand;
using nimboctl::HostFiles;
using nimboctl::Say;
using nimboctl::Session;
using nimboctl::Words;
using vendor::vantor_vellumix::V1_0::IManagerService;

namespace {

// A usage error: what was wrong in one line, then the usage.
int failUsage(const std::string& what) {
    fprintf(stderr, "nimboctl: %s\n\n%s", what.c_str(), nimboctl::UsageText().c_str());
    return 2;
}

// The signal that ended the program, or 0.
volatile sig_atomic_t gStop = 0;
volatile sig_atomic_t gCalling = 0;
unsigned gTimeoutSeconds = 0;

void onSignal(int signal) {
    gStop = signal;
    if (gCalling) {
        // A call the manager does not answer would keep us here: give up on it.
        constexpr char kMessage[] = "nimboctl: interrupted while waiting for the manager\n";
        ssize_t r = write(STDERR_FILENO, kMessage, sizeof(kMessage) - 1);
        (void)r;
        _exit(128 + signal);
    }
}

void onAlarm(int) {
    constexpr char kMessage[] = "nimboctl: the manager did not answer in time\n";
    ssize_t r = write(STDERR_FILENO, kMessage, sizeof(kMessage) - 1);
    (void)r;
    _exit(4);
}

// How long a start ended by a signal waits for the chip to report its services stopped, without
// --timeout.
constexpr std::chrono::seconds kStopWait{5};

// Reads the host files a command sends (none for most), before any call: a file that cannot be
// read is reported as such, never as the manager's failure.
bool loadHostFiles(const Words& words, HostFiles* files) {
    const Command* command = FindCommand(words[0]);
    if (command == nullptr || command->hostFiles == nullptr ||
        !command->check(*command, words).empty()) {
        return true;
    }
    std::string error;
    if (nimboctl::LoadHostFiles(command->hostFiles(words), files, &error)) return true;
    Say(words[0] + ": " + error);
    return false;
}

// One command, ended by SIGINT, SIGTERM or the --timeout when the manager does not answer.
bool runCall(Client& client, const Words& words, const HostFiles& files, bool* usageError) {
    gCalling = 1;
    if (gTimeoutSeconds > 0) alarm(gTimeoutSeconds);
    bool ok = nimboctl::RunCommand(client, words, files, usageError);
    alarm(0);
    gCalling = 0;
    return ok;
}

// Reads commands from standard input until EOF, 'quit' or a signal.
bool runShell(Client& client) {
    bool ok = true;
    std::string line;
    while (!gStop && std::getline(std::cin, line)) {
        Words words;
        for (auto& w : android::base::Split(line, " \t")) {
            if (!w.empty()) words.push_back(w);
        }
        if (words.empty()) continue;
        if (words[0] == "quit" || words[0] == "exit") break;
        bool usageError = false;
        HostFiles files;
        if (!loadHostFiles(words, &files) || !runCall(client, words, files, &usageError)) {
            ok = false;
        }
        if (usageError) Say("bad command: " + line);
    }
    return ok;
}

// Stops the services a start ended by a signal still runs, and waits for the chip to report them
// stopped, so the daemon sees an ordinary stop rather than a client that died holding them.
bool stopRunningServices(Client& client) {
    bool ok = true;
    const std::set<int32_t> running = client.tracker().running();
    for (int32_t service : running) {
        bool usageError = false;
        ok = runCall(client, {"stop", std::to_string(service)}, HostFiles(), &usageError) && ok;
    }
    if (running.empty() || !ok) return ok;
    const std::chrono::milliseconds wait =
            gTimeoutSeconds > 0 ? std::chrono::seconds(gTimeoutSeconds) : kStopWait;
    if (client.tracker().waitUntilEmpty(wait)) return true;
    fprintf(stderr, "nimboctl: the chip did not report every service stopped in %lld s\n",
            static_cast<long long>(std::chrono::duration_cast<std::chrono::seconds>(wait).count()));
    return false;
}

// Waits for the manager to register, for at most |seconds| (0: without end).
sp<IManagerService> waitForManager(const std::string& instance, unsigned seconds) {
    if (seconds == 0) return IManagerService::getService(instance);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    for (;;) {
        sp<IManagerService> manager = IManagerService::tryGetService(instance);
        if (manager != nullptr) return manager;
        if (std::chrono::steady_clock::now() >= deadline) {
            fprintf(stderr, "nimboctl: no manager instance \"%s\" registered within %u s\n",
                    instance.c_str(), seconds);
            return nullptr;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
}

// Ends the program when the manager dies: its services died with it, and a request waiting for
// it would never be answered.
class ManagerDeathRecipient : public android::hardware::hidl_death_recipient {
  public:
    void serviceDied(uint64_t /*cookie*/,
                     const android::wp<android::hidl::base::V1_0::IBase>& /*who*/) override {
        nimboctl::SayError("nimboctl: the manager died");
        _exit(3);
    }
};

}  // namespace

int main(int argc, char** argv) {
    platform::SetUpProcessLogging(argv[0]);
    std::string instance = "default";
    bool wait = false;
    int i = 1;
    for (; i < argc && argv[i][0] == '-'; ++i) {
        const std::string option = argv[i];
        if (option == "--help" || option == "-h") {
            fputs(nimboctl::UsageText().c_str(), stdout);
            return 0;
        } else if (option == "--wait") {
            wait = true;
        } else if (option != "--instance" && option != "--timeout") {
            return failUsage("unknown option '" + option + "'");
        } else if (i + 1 >= argc) {
            return failUsage(option + " needs a value");
        } else if (option == "--instance") {
            instance = argv[++i];
        } else if (!android::base::ParseUint(argv[++i], &gTimeoutSeconds, 86400u) ||
                   gTimeoutSeconds == 0) {
            return failUsage("--timeout needs a whole number of seconds from 1 to 86400, not '" +
                             std::string(argv[i]) + "'");
        }
    }
    if (i >= argc) return failUsage("no command given");
    const Words words(argv + i, argv + argc);
    if (const std::string error = CommandError(words); !error.empty()) return failUsage(error);
    const Command& command = *FindCommand(words[0]);

    HostFiles files;
    if (!loadHostFiles(words, &files)) return 1;

    struct sigaction action = {};
    action.sa_handler = onSignal;
    sigaction(SIGINT, &action, nullptr);
    sigaction(SIGTERM, &action, nullptr);
    action.sa_handler = onAlarm;
    sigaction(SIGALRM, &action, nullptr);

    // A signal ends the wait for the registration as it ends a call.
    gCalling = 1;
    sp<IManagerService> manager = wait ? waitForManager(instance, gTimeoutSeconds)
                                       : IManagerService::tryGetService(instance);
    gCalling = 0;
    if (manager == nullptr) {
        if (!wait) {
            fprintf(stderr, "nimboctl: no manager instance \"%s\" is registered\n",
                    instance.c_str());
        }
        return 3;
    }
    sp<ManagerDeathRecipient> deathRecipient = new ManagerDeathRecipient();
    if (!manager->linkToDeath(deathRecipient, 0).withDefault(false)) {
        fprintf(stderr, "nimboctl: the manager died\n");
        return 3;
    }

    Client client(manager);
    bool ok;
    if (command.session == Session::kShell) {
        ok = runShell(client);
    } else {
        bool usageError = false;
        ok = runCall(client, words, files, &usageError);
        if (usageError) return failUsage(CommandError(words));
        if (command.session == Session::kWhileServicesRun) {
            // Stay connected while the services run; commands on stdin act meanwhile.
            if (!isatty(STDIN_FILENO)) ok = runShell(client) && ok;
            client.tracker().waitUntilDone(gStop);
            if (gStop) ok = stopRunningServices(client) && ok;
        }
    }
    return ok ? 0 : 1;
}
