// nimboctl: a client of the coprocessor manager. It starts, stops and votes for services, prints
// their callbacks as they arrive, reads the thermal condition and dumps the daemon's state.

#include <android-base/parseint.h>
#include <android-base/strings.h>
#include <android-base/unique_fd.h>
#include <cutils/native_handle.h>
#include <fcntl.h>
#include <hidl/DebugDump.h>
#include <hidl/HidlTransportSupport.h>
#include <signal.h>
#include <stdio.h>
#include <string.h>
#include <unistd.h>
#include <vendor/vantor_vellumix/1.0/IManagerService.h>

#include <condition_variable>
#include <iostream>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "FileCommands.h"
#include "platform/ProcessLogging.h"

using android::sp;
using android::hardware::hidl_handle;
using android::hardware::hidl_string;
using android::hardware::hidl_vec;
using android::hardware::Return;
using android::hardware::Void;
using namespace vendor::vantor_vellumix::V1_0;

namespace {

constexpr const char* kUsage =
        "usage: nimboctl [--instance NAME] [--wait] [--timeout SECONDS] COMMAND [ARGS]\n"
        "\n"
        "Commands:\n"
        "  start SERVICE...   start the services and print their callbacks; stays connected\n"
        "                     (the daemon stops a client's services when it goes) until every\n"
        "                     service stopped or was lost to a chip restart, or until SIGINT or\n"
        "                     SIGTERM, which stop the services still running first. Commands on\n"
        "                     standard input act meanwhile (see shell).\n"
        "  shell              read commands from standard input, one per line, until EOF or\n"
        "                     'quit', printing callbacks as they arrive\n"
        "  stop SERVICE       stop a service\n"
        "  suspend SERVICE    vote for suspend (the chip suspends once every service voted so)\n"
        "  standby SERVICE    vote for standby\n"
        "  resume SERVICE     resume the chip now\n"
        "  dynamic SERVICE    ask for a dynamic launch at the service's next start\n"
        "  push SERVICE FILE CHIP_PATH [FILE CHIP_PATH]...\n"
        "                     push host files to the chip's file system\n"
        "  rm SERVICE CHIP_PATH  delete a file, or a folder and everything below it, on the chip\n"
        "  update-firmware IMAGE [TYPE:OFFSET:SIZE]...\n"
        "                     update the chip's firmware from an image file; up to 4 slots\n"
        "                     (default: one slot 0:0:<image size>). The chip restarts at once,\n"
        "                     or when its last service stops\n"
        "  thermal            print the thermal condition\n"
        "  dump               print the daemon's state\n"
        "  dump --faults      list the chip's fault records, one line each\n"
        "  dump --fault N     print fault record N whole\n"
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

std::mutex gOutLock;

void say(const std::string& line) {
    std::lock_guard<std::mutex> lock(gOutLock);
    std::cout << line << std::endl;
}

// Prints the callbacks of one service and tells the owner when the service is gone.
class Tracker;

class PrintingCallback : public IServiceStatusCallback {
  public:
    PrintingCallback(int32_t service, Tracker* tracker) : mService(service), mTracker(tracker) {}
    Return<void> onServiceStarted() override;
    Return<void> onServiceStopped(int32_t exitCode) override;
    Return<void> onServiceError(ManagerResult error) override;

  private:
    const int32_t mService;
    Tracker* const mTracker;
};

// The services this client started and still has on the chip.
class Tracker {
  public:
    void add(int32_t service) {
        std::lock_guard<std::mutex> lock(mLock);
        mRunning.insert(service);
    }
    void gone(int32_t service) {
        std::lock_guard<std::mutex> lock(mLock);
        mRunning.erase(service);
        mCond.notify_all();
    }
    bool empty() {
        std::lock_guard<std::mutex> lock(mLock);
        return mRunning.empty();
    }
    std::set<int32_t> running() {
        std::lock_guard<std::mutex> lock(mLock);
        return mRunning;
    }
    // Waits until no service is left or |stop| is set.
    void waitUntilDone(const volatile sig_atomic_t& stop) {
        std::unique_lock<std::mutex> lock(mLock);
        while (!mRunning.empty() && !stop) mCond.wait_for(lock, std::chrono::milliseconds(100));
    }
    // Waits until no service is left, for at most |timeout|; false when some are still running.
    bool waitUntilEmpty(std::chrono::milliseconds timeout) {
        std::unique_lock<std::mutex> lock(mLock);
        return mCond.wait_for(lock, timeout, [this] { return mRunning.empty(); });
    }

  private:
    std::mutex mLock;
    std::condition_variable mCond;
    std::set<int32_t> mRunning;
};

Return<void> PrintingCallback::onServiceStarted() {
    say("service " + std::to_string(mService) + ": started");
    return Void();
}

Return<void> PrintingCallback::onServiceStopped(int32_t exitCode) {
    say("service " + std::to_string(mService) + ": stopped, exit " + std::to_string(exitCode));
    mTracker->gone(mService);
    return Void();
}

Return<void> PrintingCallback::onServiceError(ManagerResult error) {
    say("service " + std::to_string(mService) + ": error " +
        std::to_string(static_cast<int32_t>(error)) + " (" + toString(error) + ")");
    // After a chip restart the daemon has forgotten the service, and so it has when the chip
    // answered a stop with "not started".
    if (error == ManagerResult::NIMBO_FATAL || error == ManagerResult::SERVICE_NOT_STARTED) {
        mTracker->gone(mService);
    }
    return Void();
}

// "dump --faults" or "dump --fault N": the dump's options for the fault history.
bool IsFaultDump(const std::vector<std::string>& words) {
    uint32_t id;
    return words[0] == "dump" && ((words.size() == 2 && words[1] == "--faults") ||
                                  (words.size() == 3 && words[1] == "--fault" &&
                                   android::base::ParseUint(words[2], &id)));
}

// What is wrong with |words| as a command, or "" when it is one with the right arguments (checked
// before connecting).
std::string commandError(const std::vector<std::string>& words) {
    static const std::set<std::string> kNoArgument{"thermal", "dump", "shell"};
    if (IsFaultDump(words)) return "";
    static const std::set<std::string> kOneService{"stop", "suspend", "standby", "resume",
                                                   "dynamic"};
    static const std::map<std::string, std::string> kFileSyntax{
            {"push", "push SERVICE FILE CHIP_PATH [FILE CHIP_PATH]..."},
            {"rm", "rm SERVICE CHIP_PATH"},
            {"update-firmware", "update-firmware IMAGE [TYPE:OFFSET:SIZE]..."}};
    const std::string& verb = words[0];
    auto notAService = [](const std::string& word) {
        int32_t service;
        return android::base::ParseInt(word, &service)
                       ? std::string()
                       : "'" + word + "' is not a service id (a whole number)";
    };
    if (nimboctl::IsFileCommand(verb)) {
        if (nimboctl::IsWellFormedFileCommand(words)) return "";
        auto syntax = kFileSyntax.find(verb);
        return "wrong arguments for '" + verb + "'" +
               (syntax != kFileSyntax.end() ? ", expected " + syntax->second : std::string());
    }
    if (kNoArgument.count(verb) != 0) {
        if (verb == "dump" && words.size() > 1) return "'dump' takes --faults or --fault N";
        return words.size() == 1 ? "" : "'" + verb + "' takes no arguments";
    }
    if (kOneService.count(verb) != 0) {
        return words.size() == 2 ? notAService(words[1]) : "'" + verb + "' takes one SERVICE";
    }
    if (verb != "start") return "unknown command '" + verb + "'";
    if (words.size() < 2) return "'start' needs at least one SERVICE";
    for (size_t i = 1; i < words.size(); ++i) {
        const std::string error = notAService(words[i]);
        if (!error.empty()) return error;
    }
    return "";
}

// A usage error: what was wrong in one line, then the usage.
int failUsage(const std::string& what) {
    fprintf(stderr, "nimboctl: %s\n\n%s", what.c_str(), kUsage);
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

class Client {
  public:
    explicit Client(sp<IManagerService> manager) : mManager(std::move(manager)) {}

    // Runs one command; false when it was refused or failed. |words| is not empty; |files| holds
    // the host files of a file command.
    bool run(const std::vector<std::string>& words, const nimboctl::HostFiles& files,
             bool* usageError) {
        const std::string& verb = words[0];
        if (IsFaultDump(words))
            return dump(std::vector<std::string>(words.begin() + 1, words.end()));
        if (verb == "thermal" || verb == "dump") {
            if (words.size() != 1) return usage(usageError);
            return verb == "thermal" ? thermal() : dump({});
        }
        if (nimboctl::IsFileCommand(verb)) {
            if (!nimboctl::IsWellFormedFileCommand(words)) return usage(usageError);
            return nimboctl::RunFileCommand(*mManager, words, files, say);
        }
        if (verb == "start") {
            if (words.size() < 2) return usage(usageError);
            bool ok = true;
            for (size_t i = 1; i < words.size(); ++i) {
                int32_t service;
                if (!parseService(words[i], &service)) return usage(usageError);
                ok = start(service) && ok;
            }
            return ok;
        }
        int32_t service;
        if (words.size() != 2 || !parseService(words[1], &service)) return usage(usageError);
        Return<ManagerResult> r = ManagerResult::OK;
        if (verb == "stop") {
            r = mManager->stopService(service);
        } else if (verb == "suspend") {
            r = mManager->suspend(service);
        } else if (verb == "standby") {
            r = mManager->standby(service);
        } else if (verb == "resume") {
            r = mManager->resume(service);
        } else if (verb == "dynamic") {
            r = mManager->useDynamicService(service);
        } else {
            return usage(usageError);
        }
        return report(verb + " " + words[1], r);
    }

    Tracker& tracker() { return mTracker; }

  private:
    static bool parseService(const std::string& word, int32_t* service) {
        return android::base::ParseInt(word, service);
    }
    static bool usage(bool* usageError) {
        *usageError = true;
        return false;
    }
    bool report(const std::string& what, Return<ManagerResult>& r) {
        if (!r.isOk()) {
            say(what + ": " + r.description());
            return false;
        }
        ManagerResult result = r;
        say(what + ": " + toString(result));
        return result == ManagerResult::OK;
    }
    bool start(int32_t service) {
        sp<PrintingCallback> callback = new PrintingCallback(service, &mTracker);
        mTracker.add(service);
        Return<ManagerResult> r = mManager->startService(service, callback);
        mCallbacks.push_back(callback);
        bool ok = report("start " + std::to_string(service), r);
        if (!ok) mTracker.gone(service);
        return ok;
    }
    bool thermal() {
        Return<ThermalCondition> r = mManager->getThermalCondition();
        if (!r.isOk()) {
            say("thermal: " + r.description());
            return false;
        }
        say("thermal: " + toString(static_cast<ThermalCondition>(r)));
        return true;
    }
    // The daemon's dump, with |options| passed as the phone's dump tools pass them.
    bool dump(const std::vector<std::string>& options) {
        int fds[2];
        if (pipe2(fds, O_CLOEXEC) != 0) return false;
        // Read while the call is in progress: a dump larger than the pipe arrives whole.
        android::hardware::DumpReader reader(fds[0]);
        native_handle_t* h = native_handle_create(1, 0);
        h->data[0] = fds[1];
        hidl_handle handle;
        handle.setTo(h, true);  // closes the write end when done
        hidl_vec<hidl_string> passed(options.size());
        for (size_t i = 0; i < options.size(); ++i) passed[i] = options[i];
        Return<void> r = mManager->debug(handle, passed);
        handle = hidl_handle();
        if (!r.isOk()) {
            say("dump: " + r.description());
            return false;
        }
        std::string text = reader.finish();
        std::lock_guard<std::mutex> lock(gOutLock);
        std::cout << text << std::flush;
        return true;
    }

    sp<IManagerService> mManager;
    Tracker mTracker;
    std::vector<sp<PrintingCallback>> mCallbacks;
};

// Reads the host files a file command sends (none for the others), before any call: a file that
// cannot be read is reported as such, never as the manager's failure.
bool loadHostFiles(const std::vector<std::string>& words, nimboctl::HostFiles* files) {
    if (!nimboctl::IsFileCommand(words[0]) || !nimboctl::IsWellFormedFileCommand(words)) {
        return true;
    }
    std::string error;
    if (nimboctl::LoadHostFiles(words, files, &error)) return true;
    say(words[0] + ": " + error);
    return false;
}

// One command, ended by SIGINT, SIGTERM or the --timeout when the manager does not answer.
bool runCall(Client& client, const std::vector<std::string>& words,
             const nimboctl::HostFiles& files, bool* usageError) {
    gCalling = 1;
    if (gTimeoutSeconds > 0) alarm(gTimeoutSeconds);
    bool ok = client.run(words, files, usageError);
    alarm(0);
    gCalling = 0;
    return ok;
}

// Reads commands from standard input until EOF, 'quit' or a signal.
bool runShell(Client& client) {
    bool ok = true;
    std::string line;
    while (!gStop && std::getline(std::cin, line)) {
        std::vector<std::string> words;
        for (auto& w : android::base::Split(line, " \t")) {
            if (!w.empty()) words.push_back(w);
        }
        if (words.empty()) continue;
        if (words[0] == "quit" || words[0] == "exit") break;
        bool usageError = false;
        nimboctl::HostFiles files;
        if (!loadHostFiles(words, &files) || !runCall(client, words, files, &usageError)) {
            ok = false;
        }
        if (usageError) say("bad command: " + line);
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
        ok = runCall(client, {"stop", std::to_string(service)}, nimboctl::HostFiles(),
                     &usageError) &&
             ok;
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
        {
            std::lock_guard<std::mutex> lock(gOutLock);
            std::cout << std::flush;
            std::cerr << "nimboctl: the manager died" << std::endl;
        }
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
            fputs(kUsage, stdout);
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
    std::vector<std::string> words(argv + i, argv + argc);
    if (const std::string error = commandError(words); !error.empty()) return failUsage(error);

    nimboctl::HostFiles files;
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
    if (words[0] == "shell") {
        ok = runShell(client);
    } else {
        bool usageError = false;
        ok = runCall(client, words, files, &usageError);
        if (usageError) return failUsage(commandError(words));
        if (words[0] == "start") {
            // Stay connected while the services run; commands on stdin act meanwhile.
            if (!isatty(STDIN_FILENO)) ok = runShell(client) && ok;
            client.tracker().waitUntilDone(gStop);
            if (gStop) ok = stopRunningServices(client) && ok;
        }
    }
    return ok ? 0 : 1;
}
