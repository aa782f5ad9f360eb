/*
 * nimboctl's commands, each once: its name, the forms of its arguments and what it does as the
 * usage shows them, the check of its arguments (made before the manager is looked up, so a
 * malformed command line exits 2 even without a daemon) and the action that runs it.
 */
#pragma once

#include <string>
#include <vector>

#include "FileCommands.h"
#include "ManagerClient.h"

namespace nimboctl {

using Words = std::vector<std::string>;  // a command line: the command's name, its arguments

// How long nimboctl stays connected for a command.
enum class Session {
    kOneCall,           // until its call returns
    kWhileServicesRun,  // while the services it started run (start)
    kShell,             // reading commands from standard input; not one inside the shell
};

struct Command {
    // A form of the command's arguments in the usage, and what it does there.
    struct Form {
        const char* arguments;  // after the name; "" for none
        const char* help;       // its lines, separated by '\n'
        bool helpBelow;         // the help under the form rather than beside it
    };

    const char* name;
    std::vector<Form> forms;
    // What is wrong with |words| as this command, or "" when they fit.
    std::string (*check)(const Command& command, const Words& words);
    // Runs well-formed |words| with their loaded host files; false when it was refused or failed.
    // Null for Session::kShell, which the program runs itself.
    bool (*action)(Client& client, const Words& words, const HostFiles& files);
    Session session;
    // The host files that well-formed |words| send, read before any call; null for none.
    std::vector<std::string> (*hostFiles)(const Words& words);
};

// The command named |name|, or null.
const Command* FindCommand(const std::string& name);

// What is wrong with |words| as a command line, or "" when it is one with the right arguments.
std::string CommandError(const Words& words);

// Runs |words| when they are a command with the right arguments that has an action, with their
// loaded host files; otherwise sets |*usageError|. False when it was refused or failed.
bool RunCommand(Client& client, const Words& words, const HostFiles& files, bool* usageError);

// The program's usage text.
std::string UsageText();

}  // namespace nimboctl
