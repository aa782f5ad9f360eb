#include "Commands.h"

#include <android-base/parseint.h>
#include <android-base/strings.h>

#include <algorithm>

namespace nimboctl {

namespace {

using vendor::vantor_vellumix::V1_0::IManagerService;

constexpr const char* kUsageHead =
        "usage: nimboctl [--instance NAME] [--wait] [--timeout SECONDS] COMMAND [ARGS]\n"
        "\n"
        "Commands:\n";

constexpr const char* kUsageTail =
        "\n"
        "Options:\n"
        "  --instance NAME    the manager instance (default: default)\n"
        "  --wait             wait for the manager to register instead of failing at once\n"
        "  --timeout SECONDS  give up on a request the manager has not answered in SECONDS,\n"
        "                     and on --wait when no manager registered in SECONDS\n"
        "\n"
        "SIGINT or SIGTERM ends a request that is still waiting for the manager.\n"
        "\n"
        "Exit status: 0 when every request returned OK, 1 when one did not, 2 on bad usage,\n"
        "3 when the manager cannot be reached or dies meanwhile, 4 when a request timed out, 128 + "
        "the signal\n"
        "when one ended a request.\n";

// The column where the commands' help begins.
constexpr size_t kHelpColumn = 21;

std::string NotAService(const std::string& word) {
    int32_t service;
    return android::base::ParseInt(word, &service)
                   ? std::string()
                   : "'" + word + "' is not a service id (a whole number)";
}

int32_t ServiceOf(const std::string& word) {
    int32_t service = 0;
    android::base::ParseInt(word, &service);
    return service;
}

// The checks.

std::string NoArguments(const Command& command, const Words& words) {
    return words.size() == 1 ? "" : "'" + std::string(command.name) + "' takes no arguments";
}

std::string OneService(const Command& command, const Words& words) {
    return words.size() == 2
                   ? NotAService(words[1])
                   : "'" + std::string(command.name) + "' takes one " + command.forms[0].arguments;
}

std::string Services(const Command& command, const Words& words) {
    if (words.size() < 2) return "'" + std::string(command.name) + "' needs at least one SERVICE";
    for (size_t i = 1; i < words.size(); ++i) {
        const std::string error = NotAService(words[i]);
        if (!error.empty()) return error;
    }
    return "";
}

// "dump --faults" or "dump --fault N": the dump's options for the fault history.
bool IsFaultDump(const Words& words) {
    uint32_t id;
    return (words.size() == 2 && words[1] == "--faults") ||
           (words.size() == 3 && words[1] == "--fault" && android::base::ParseUint(words[2], &id));
}

// No options, or those of one of the forms after the first.
std::string DumpOptions(const Command& command, const Words& words) {
    if (words.size() == 1 || IsFaultDump(words)) return "";
    std::vector<std::string> options;
    for (size_t i = 1; i < command.forms.size(); ++i) options.push_back(command.forms[i].arguments);
    return "'" + std::string(command.name) + "' takes " + android::base::Join(options, " or ");
}

template <bool (*kWellFormed)(const Words&)>
std::string FileArguments(const Command& command, const Words& words) {
    if (kWellFormed(words)) return "";
    const std::string name = command.name;
    return "wrong arguments for '" + name + "', expected " + name + " " +
           command.forms[0].arguments;
}

// The actions.

bool Start(Client& client, const Words& words, const HostFiles&) {
    bool ok = true;
    for (size_t i = 1; i < words.size(); ++i) ok = client.start(ServiceOf(words[i])) && ok;
    return ok;
}

template <Client::ServiceCall kCall>
bool OnService(Client& client, const Words& words, const HostFiles&) {
    return client.callOnService(kCall, ServiceOf(words[1]), words[0] + " " + words[1]);
}

bool Push(Client& client, const Words& words, const HostFiles& files) {
    return RunPush(client.manager(), words, files);
}

bool Rm(Client& client, const Words& words, const HostFiles&) {
    return RunRm(client.manager(), words);
}

bool UpdateFirmware(Client& client, const Words& words, const HostFiles& files) {
    return RunUpdateFirmware(client.manager(), words, files);
}

bool Thermal(Client& client, const Words&, const HostFiles&) {
    return client.thermal();
}

bool Dump(Client& client, const Words& words, const HostFiles&) {
    return client.dump(Words(words.begin() + 1, words.end()));
}

// A command on one service that makes one call.
Command ServiceCommand(const char* name, const char* help,
                       bool (*action)(Client&, const Words&, const HostFiles&)) {
    return {name, {{"SERVICE", help, false}}, OneService, action, Session::kOneCall, nullptr};
}

// In the order of the usage.
const std::vector<Command>& Table() {
    static const std::vector<Command> commands = {
            {"start",
             {{"SERVICE...",
               "start the services and print their callbacks; stays connected\n"
               "(the daemon stops a client's services when it goes) until every\n"
               "service stopped or was lost to a chip restart, or until SIGINT or\n"
               "SIGTERM, which stop the services still running first. Commands on\n"
               "standard input act meanwhile (see shell).",
               false}},
             Services,
             Start,
             Session::kWhileServicesRun,
             nullptr},
            {"shell",
             {{"",
               "read commands from standard input, one per line, until EOF or\n"
               "'quit', printing callbacks as they arrive",
               false}},
             NoArguments,
             nullptr,
             Session::kShell,
             nullptr},
            ServiceCommand("stop", "stop a service", OnService<&IManagerService::stopService>),
            ServiceCommand("suspend",
                           "vote for suspend (the chip suspends once every service voted so)",
                           OnService<&IManagerService::suspend>),
            ServiceCommand("standby", "vote for standby", OnService<&IManagerService::standby>),
            ServiceCommand("resume", "resume the chip now", OnService<&IManagerService::resume>),
            ServiceCommand("dynamic", "ask for a dynamic launch at the service's next start",
                           OnService<&IManagerService::useDynamicService>),
            {"push",
             {{"SERVICE FILE CHIP_PATH [FILE CHIP_PATH]...",
               "push host files to the chip's file system", true}},
             FileArguments<IsWellFormedPush>,
             Push,
             Session::kOneCall,
             PushedFiles},
            {"rm",
             {{"SERVICE CHIP_PATH",
               "delete a file, or a folder and everything below it, on the chip", false}},
             FileArguments<IsWellFormedRm>,
             Rm,
             Session::kOneCall,
             nullptr},
            {"update-firmware",
             {{"IMAGE [TYPE:OFFSET:SIZE]...",
               "update the chip's firmware from an image file; up to 4 slots\n"
               "(default: one slot 0:0:<image size>). The chip restarts at once,\n"
               "or when its last service stops",
               true}},
             FileArguments<IsWellFormedUpdateFirmware>,
             UpdateFirmware,
             Session::kOneCall,
             FirmwareImage},
            {"thermal",
             {{"", "print the thermal condition", false}},
             NoArguments,
             Thermal,
             Session::kOneCall,
             nullptr},
            {"dump",
             {{"", "print the daemon's state", false},
              {"--faults", "list the chip's fault records, one line each", false},
              {"--fault N", "print fault record N whole", false}},
             DumpOptions,
             Dump,
             Session::kOneCall,
             nullptr},
    };
    return commands;
}

}  // namespace

const Command* FindCommand(const std::string& name) {
    const std::vector<Command>& commands = Table();
    auto found = std::find_if(commands.begin(), commands.end(),
                              [&](const Command& command) { return name == command.name; });
    return found != commands.end() ? &*found : nullptr;
}

std::string CommandError(const Words& words) {
    const Command* command = FindCommand(words[0]);
    if (command == nullptr) return "unknown command '" + words[0] + "'";
    return command->check(*command, words);
}

bool RunCommand(Client& client, const Words& words, const HostFiles& files, bool* usageError) {
    const Command* command = FindCommand(words[0]);
    if (command == nullptr || command->action == nullptr ||
        !command->check(*command, words).empty()) {
        *usageError = true;
        return false;
    }
    return command->action(client, words, files);
}

std::string UsageText() {
    std::string text = kUsageHead;
    const std::string indent(kHelpColumn, ' ');
    for (const Command& command : Table()) {
        for (const Command::Form& form : command.forms) {
            std::string synopsis = std::string("  ") + command.name;
            if (*form.arguments != '\0') synopsis += std::string(" ") + form.arguments;
            const std::vector<std::string> help = android::base::Split(form.help, "\n");
            if (form.helpBelow) {
                text += synopsis + "\n" + indent + help[0] + "\n";
            } else {
                const size_t gap =
                        synopsis.size() + 2 <= kHelpColumn ? kHelpColumn - synopsis.size() : 2;
                text += synopsis + std::string(gap, ' ') + help[0] + "\n";
            }
            for (size_t i = 1; i < help.size(); ++i) text += indent + help[i] + "\n";
        }
    }
    return text + kUsageTail;
}

}  // namespace nimboctl
