#include "BrowserSession.h"

#include <android-base/file.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <testing/WaitFor.h>
#include <unistd.h>

#include <chrono>
#include <vector>

extern char** environ;

namespace trace2timeline_testing {

namespace {

constexpr auto kReplyTimeout = std::chrono::seconds(60);

}  // namespace

BrowserSession::BrowserSession(const std::string& browser, const std::string& url,
                               const std::string& dir)
    : mLogPath(dir + "/chromium.log") {
    int commands[2];
    int replies[2];
    if (pipe2(commands, O_CLOEXEC) != 0) return;
    if (pipe2(replies, O_CLOEXEC) != 0) {
        close(commands[0]);
        close(commands[1]);
        return;
    }
    mToBrowser.reset(commands[1]);
    mFromBrowser.reset(replies[0]);
    android::base::unique_fd browserIn(commands[0]);
    android::base::unique_fd browserOut(replies[1]);

    std::vector<std::string> args = {browser,
                                     "--headless",
                                     "--no-sandbox",
                                     "--disable-gpu",
                                     "--no-first-run",
                                     "--disable-background-networking",
                                     "--disable-component-update",
                                     "--disable-sync",
                                     "--hide-scrollbars",
                                     "--force-color-profile=srgb",
                                     "--remote-debugging-pipe",
                                     "--user-data-dir=" + dir + "/profile",
                                     url};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, mLogPath.c_str(),
                                     O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_adddup2(&actions, STDOUT_FILENO, STDERR_FILENO);
    posix_spawn_file_actions_adddup2(&actions, browserIn.get(), 3);
    posix_spawn_file_actions_adddup2(&actions, browserOut.get(), 4);
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP);
    posix_spawnattr_setpgroup(&attributes, 0);
    std::vector<char*> argv;
    for (std::string& arg : args) argv.push_back(arg.data());
    argv.push_back(nullptr);
    if (posix_spawn(&mPid, argv[0], &actions, &attributes, argv.data(), environ) != 0) mPid = -1;
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
}

BrowserSession::~BrowserSession() {
    if (mPid <= 0) return;
    killpg(mPid, SIGKILL);
    waitpid(mPid, nullptr, 0);
    // The group's other members are the init process's to reap; wait until they are gone.
    testing_support::WaitFor([&] { return killpg(mPid, 0) != 0; });
}

std::string BrowserSession::log() const {
    std::string text;
    android::base::ReadFileToString(mLogPath, &text);
    return text;
}

nlohmann::json BrowserSession::send(const std::string& method, const nlohmann::json& params,
                                    const std::string& session, std::string* error) {
    if (mPid <= 0) {
        *error = "the browser did not start";
        return nullptr;
    }
    const int id = ++mNextId;
    nlohmann::json command = {{"id", id}, {"method", method}, {"params", params}};
    if (!session.empty()) command["sessionId"] = session;
    const std::string text = command.dump() + '\0';
    if (!android::base::WriteFully(mToBrowser.get(), text.data(), text.size())) {
        *error = "cannot write to the browser";
        return nullptr;
    }
    const auto deadline = std::chrono::steady_clock::now() + kReplyTimeout;
    for (;;) {
        // Every complete message; events and other replies are passed over.
        for (size_t end; (end = mReceived.find('\0')) != std::string::npos;) {
            const std::string message = mReceived.substr(0, end);
            mReceived.erase(0, end + 1);
            const nlohmann::json reply = nlohmann::json::parse(message, nullptr, false);
            if (!reply.is_object() || reply.value("id", -1) != id) continue;
            if (reply.contains("error")) {
                *error = method + ": " + reply["error"].dump();
                return nullptr;
            }
            return reply.value("result", nlohmann::json::object());
        }
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) {
            *error = method + ": no reply in time";
            return nullptr;
        }
        pollfd entry{mFromBrowser.get(), POLLIN, 0};
        if (poll(&entry, 1, static_cast<int>(left.count())) <= 0) continue;
        char buffer[65536];
        const ssize_t n = TEMP_FAILURE_RETRY(read(mFromBrowser.get(), buffer, sizeof(buffer)));
        if (n <= 0) {
            *error = method + ": the browser went away";
            return nullptr;
        }
        mReceived.append(buffer, static_cast<size_t>(n));
    }
}

nlohmann::json BrowserSession::call(const std::string& method, const nlohmann::json& params,
                                    std::string* error) {
    return send(method, params, mSession, error);
}

bool BrowserSession::open(const std::string& ready, std::string* error) {
    std::string target;
    const bool found = testing_support::WaitFor(
            [&] {
                const nlohmann::json targets = send("Target.getTargets", {}, "", error);
                if (targets.is_null()) return false;
                for (const auto& info : targets["targetInfos"]) {
                    if (info["type"] == "page") target = info["targetId"];
                }
                return !target.empty();
            },
            kReplyTimeout);
    if (!found) return false;
    const nlohmann::json attached =
            send("Target.attachToTarget", {{"targetId", target}, {"flatten", true}}, "", error);
    if (attached.is_null()) return false;
    mSession = attached["sessionId"];
    const bool loaded =
            testing_support::WaitFor([&] { return evaluate(ready, error) == true; }, kReplyTimeout);
    if (!loaded && error->empty()) *error = "the page was not ready in time: " + ready;
    return loaded;
}

nlohmann::json BrowserSession::evaluate(const std::string& expression, std::string* error) {
    const nlohmann::json result =
            call("Runtime.evaluate", {{"expression", expression}, {"returnByValue", true}}, error);
    if (result.is_null()) return nullptr;
    if (result.contains("exceptionDetails")) {
        *error = expression + ": " + result["exceptionDetails"].dump();
        return nullptr;
    }
    return result["result"].value("value", nlohmann::json());
}

bool BrowserSession::screenshot(int width, int height, std::string* png, std::string* error) {
    if (call("Emulation.setDeviceMetricsOverride",
             {{"width", width}, {"height", height}, {"deviceScaleFactor", 1}, {"mobile", false}},
             error)
                .is_null()) {
        return false;
    }
    const nlohmann::json shot = call("Page.captureScreenshot", {{"format", "png"}}, error);
    if (shot.is_null()) return false;
    if (!DecodeBase64(shot.value("data", ""), png)) {
        *error = "the screenshot is not base64";
        return false;
    }
    return true;
}

bool DecodeBase64(const std::string& text, std::string* bytes) {
    bytes->clear();
    uint32_t bits = 0;
    int count = 0;
    for (const char c : text) {
        int value;
        if (c >= 'A' && c <= 'Z') {
            value = c - 'A';
        } else if (c >= 'a' && c <= 'z') {
            value = c - 'a' + 26;
        } else if (c >= '0' && c <= '9') {
            value = c - '0' + 52;
        } else if (c == '+') {
            value = 62;
        } else if (c == '/') {
            value = 63;
        } else if (c == '=') {
            break;
        } else {
            return false;
        }
        bits = (bits << 6) | static_cast<uint32_t>(value);
        count += 6;
        if (count >= 8) {
            count -= 8;
            bytes->push_back(static_cast<char>((bits >> count) & 0xff));
        }
    }
    return !bytes->empty();
}

}  // namespace trace2timeline_testing
