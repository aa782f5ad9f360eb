// The model's system across processes: nimbomanagerd as a process and each client a
// `nimboctl shell` process fed through a pipe, whose printed results and callbacks are read back
// from its output. A killed client is a SIGKILLed process, noticed by the daemon through the
// binder runtime's death notices.

#include <android-base/file.h>
#include <android-base/parseint.h>
#include <android-base/strings.h>
#include <cutils/native_handle.h>
#include <fcntl.h>
#include <hidl/DebugDump.h>
#include <signal.h>
#include <sys/wait.h>
#include <testing/ChildProcess.h>
#include <testing/WaitFor.h>
#include <unistd.h>
#include <vendor/vantor_vellumix/1.0/IManagerService.h>

#include <map>

#include "ModelSystem.h"

namespace android {
namespace NimboManager {

namespace {

using testing_support::WaitFor;
using ::vendor::vantor_vellumix::V1_0::IManagerService;
using ::vendor::vantor_vellumix::V1_0::ManagerResult;

constexpr std::chrono::seconds kTimeout(15);

std::string ReadFile(const std::string& path) {
    std::string text;
    android::base::ReadFileToString(path, &text);
    return text;
}

// `nimboctl shell` reading its commands from a pipe, its output in a file.
class ShellClient {
  public:
    ShellClient(const std::string& logPath) : mLogPath(logPath) {
        int fds[2];
        if (pipe2(fds, O_CLOEXEC) != 0) return;
        const int log = open(logPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        mPid = fork();
        if (mPid == 0) {
            dup2(fds[0], STDIN_FILENO);
            dup2(log, STDOUT_FILENO);
            dup2(log, STDERR_FILENO);
            execl(BIN_DIR "/nimboctl", BIN_DIR "/nimboctl", "shell", static_cast<char*>(nullptr));
            _exit(127);
        }
        close(fds[0]);
        close(log);
        mInput.reset(fds[1]);
    }
    ~ShellClient() { kill(); }

    // Sends one command and returns the result it printed, or -1.
    int run(const std::string& command) {
        const std::string line = command + "\n";
        if (mPid <= 0 || !android::base::WriteFully(mInput.get(), line.data(), line.size())) {
            return -1;
        }
        ++mCommands;
        int result = -1;
        WaitFor(
                [&] {
                    std::vector<int> results = parse(nullptr);
                    if (static_cast<int>(results.size()) < mCommands) return false;
                    result = results[mCommands - 1];
                    return true;
                },
                kTimeout);
        return result;
    }
    model::ClientCallbacks callbacks() {
        model::ClientCallbacks events;
        parse(&events);
        return events;
    }
    void kill() {
        if (mPid <= 0) return;
        ::kill(mPid, SIGKILL);
        waitpid(mPid, nullptr, 0);
        mPid = -1;
    }
    std::string log() { return ReadFile(mLogPath); }

  private:
    // The results printed so far, in order ("start 5: OK"), and the callbacks ("service 5:
    // started", "service 5: stopped, exit 0", "service 5: error 12 (NIMBO_FATAL)").
    std::vector<int> parse(model::ClientCallbacks* events) {
        std::vector<int> results;
        for (const std::string& line : android::base::Split(ReadFile(mLogPath), "\n")) {
            std::vector<std::string> words = android::base::Split(line, " ");
            int service;
            if (words.size() >= 3 && words[0] == "service" && words[1].back() == ':' &&
                android::base::ParseInt(words[1].substr(0, words[1].size() - 1), &service)) {
                if (events == nullptr) continue;
                if (words[2] == "started") {
                    (*events)[service].push_back("started");
                } else if (words[2] == "stopped," && words.size() == 5) {
                    (*events)[service].push_back("stopped " + words[4]);
                } else if (words[2] == "error" && words.size() >= 4) {
                    (*events)[service].push_back("error " + words[3]);
                }
                continue;
            }
            if (words.size() == 3 && words[1].back() == ':') results.push_back(resultOf(words[2]));
        }
        return results;
    }
    static int resultOf(const std::string& name) {
        static const std::map<std::string, int> kByName = [] {
            std::map<std::string, int> byName;
            for (int value = 0; value <= 20; ++value) {
                byName[toString(static_cast<ManagerResult>(value))] = value;
            }
            return byName;
        }();
        auto it = kByName.find(name);
        return it == kByName.end() ? -1 : it->second;
    }

    const std::string mLogPath;
    pid_t mPid = -1;
    android::base::unique_fd mInput;
    int mCommands = 0;
};

class ProcessSystem : public ModelSystem {
  public:
    ~ProcessSystem() override {
        mClients.clear();
        mManager.clear();
        mDaemon.reset();
        mSim.reset();
    }

    bool start(int clients, std::string* error) override {
        if (!startSimulator(error)) return false;
        mDaemonLog = mRoot->path() + "/daemon.log";
        mDaemon = std::make_unique<testing_support::ChildProcess>(
                std::vector<std::string>{BIN_DIR "/nimbomanagerd"}, mDaemonLog);
        if (!WaitFor([&] { return (mManager = IManagerService::tryGetService()) != nullptr; },
                     kTimeout)) {
            *error = "the daemon did not register:\n" + ReadFile(mDaemonLog);
            return false;
        }
        for (int i = 0; i < clients; ++i) mClients.push_back(newClient(i));
        return true;
    }

    int call(int slot, model::Call call, int service) override {
        return mClients[slot]->run(std::string(model::CallVerb(call)) + " " +
                                   std::to_string(service));
    }

    void kill(int slot) override {
        mClients[slot]->kill();
        mClients[slot] = newClient(slot);
    }

    std::string dump() override {
        int fds[2];
        if (pipe2(fds, O_CLOEXEC) != 0) return "";
        hardware::DumpReader reader(fds[0]);
        native_handle_t* h = native_handle_create(1, 0);
        h->data[0] = fds[1];
        hardware::hidl_handle handle;
        handle.setTo(h, true);
        hardware::Return<void> r = mManager->debug(handle, {});
        handle = hardware::hidl_handle();
        return r.isOk() ? reader.finish() : "";
    }

    std::vector<model::ClientCallbacks> callbacks() override {
        std::vector<model::ClientCallbacks> all;
        for (const auto& client : mClients) all.push_back(client->callbacks());
        return all;
    }

    std::string takeNewLog() override {
        // Read on from where the last look ended; a line cut short by the read waits for the
        // next.
        std::string text = ReadFile(mDaemonLog);
        if (text.size() <= mLogRead) return "";
        const size_t end = text.rfind('\n');
        if (end == std::string::npos || end < mLogRead) return "";
        std::string lines = text.substr(mLogRead, end + 1 - mLogRead);
        mLogRead = end + 1;
        return lines;
    }

    std::string recentLog() override {
        std::string text = WithoutThermalLines(ReadFile(mDaemonLog));
        if (text.size() > 8000) text = text.substr(text.size() - 8000);
        std::string clients;
        for (size_t i = 0; i < mClients.size(); ++i) {
            clients += "-- client " + std::to_string(i + 1) + ":\n" + mClients[i]->log();
        }
        return text + clients;
    }

  private:
    std::unique_ptr<ShellClient> newClient(int slot) {
        return std::make_unique<ShellClient>(mRoot->path() + "/client" + std::to_string(slot + 1) +
                                             "." + std::to_string(++mClientsStarted) + ".log");
    }

    std::unique_ptr<testing_support::ChildProcess> mDaemon;
    std::string mDaemonLog;
    sp<IManagerService> mManager;
    std::vector<std::unique_ptr<ShellClient>> mClients;
    int mClientsStarted = 0;
    size_t mLogRead = 0;
};

}  // namespace

std::unique_ptr<ModelSystem> MakeProcessSystem() {
    return std::make_unique<ProcessSystem>();
}

}  // namespace NimboManager
}  // namespace android
