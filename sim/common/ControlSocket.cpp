#include "sim_common/ControlSocket.h"

#include <android-base/parseint.h>
#include <android-base/unique_fd.h>
#include <errno.h>
#include <stdio.h>
#include <string.h>
#include <sys/socket.h>
#include <sys/un.h>

#include <thread>

namespace sim_common {

using namespace std::chrono_literals;

std::vector<std::string> ParseControlWords(const char* packet, size_t size) {
    std::vector<std::string> words;
    std::string text(packet, size);
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find('\0', start);
        if (end == std::string::npos) end = text.size();
        words.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    return words;
}

std::string ControlAnswer(bool ok, const std::string& reply) {
    std::string answer = (ok ? "0" : "1") + reply;
    if (answer.size() > kControlMax) answer.resize(kControlMax);
    return answer;
}

namespace {

// Sends one command and reads its answer packet into |answer|; false with |error| when no
// simulator answered.
bool Exchange(const std::string& path, const std::vector<std::string>& words,
              std::chrono::seconds replyLimit, std::string* answer, std::string* error) {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    if (path.size() >= sizeof(address.sun_path)) {
        *error = "path too long: " + path;
        return false;
    }
    memcpy(address.sun_path, path.c_str(), path.size() + 1);
    android::base::unique_fd fd(socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0));
    if (fd < 0 || connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0) {
        *error = "no simulator at " + path + ": " + strerror(errno);
        return false;
    }
    if (replyLimit > 0s) {
        timeval limit{static_cast<time_t>(replyLimit.count()), 0};
        setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof(limit));
    }
    std::string request;
    for (size_t i = 0; i < words.size(); ++i) {
        if (i > 0) request.push_back('\0');
        request += words[i];
    }
    if (request.empty() || send(fd, request.data(), request.size(), MSG_NOSIGNAL) < 0) {
        *error = "cannot send the command";
        return false;
    }
    char reply[kControlMax];
    ssize_t n = recv(fd, reply, sizeof(reply), 0);
    if (n <= 0) {
        *error = "no reply";
        return false;
    }
    answer->assign(reply, static_cast<size_t>(n));
    return true;
}

}  // namespace

int RunControlCommand(const char* program, const std::string& path,
                      const std::vector<std::string>& words, std::chrono::seconds replyLimit) {
    std::string answer, error;
    if (!Exchange(path, words, replyLimit, &answer, &error)) {
        fprintf(stderr, "%s ctl: %s\n", program, error.c_str());
        return 2;
    }
    bool ok = answer[0] == '0';
    fwrite(answer.data() + 1, 1, answer.size() - 1, ok ? stdout : stderr);
    return ok ? 0 : 1;
}

bool WaitUntilReadyIfAsked(const char* program, const std::string& path,
                           const std::vector<std::string>& args, int* status) {
    if (args.empty() || args[0] != "--wait-ready") return false;
    unsigned seconds = 10;
    if (args.size() > 2 ||
        (args.size() == 2 &&
         (!android::base::ParseUint(args[1], &seconds, 86400u) || seconds == 0))) {
        fprintf(stderr, "usage: %s --wait-ready [SECONDS]   (1 to 86400, default 10)\n", program);
        *status = 2;
        return true;
    }
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    std::string answer, error;
    for (;;) {
        if (Exchange(path, {kReadyVerb}, 1s, &answer, &error) && answer[0] == '0') {
            *status = 0;
            return true;
        }
        if (std::chrono::steady_clock::now() >= deadline) break;
        std::this_thread::sleep_for(50ms);
    }
    fprintf(stderr, "%s: no simulator ready at %s within %u s\n", program, path.c_str(), seconds);
    *status = 2;
    return true;
}

bool RunControlCommandIfAsked(const char* program, const std::string& path,
                              const std::vector<std::string>& args, std::chrono::seconds replyLimit,
                              const std::string& usage, int* status) {
    if (args.empty() || args[0] != "ctl") return false;
    if (args.size() == 1) {
        fputs(usage.c_str(), stderr);
        *status = 2;
    } else {
        *status = RunControlCommand(
                program, path, std::vector<std::string>(args.begin() + 1, args.end()), replyLimit);
    }
    return true;
}

}  // namespace sim_common
