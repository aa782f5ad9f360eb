#include "sim_common/ControlSocket.h"

#include <android-base/unique_fd.h>
#include <errno.h>
#include <stdio.h>
#include <string.h>
#include <sys/socket.h>
#include <sys/un.h>

namespace sim_common {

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

int RunControlCommand(const char* program, const std::string& path,
                      const std::vector<std::string>& words, std::chrono::seconds replyLimit) {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    if (path.size() >= sizeof(address.sun_path)) {
        fprintf(stderr, "%s ctl: path too long: %s\n", program, path.c_str());
        return 2;
    }
    memcpy(address.sun_path, path.c_str(), path.size() + 1);
    android::base::unique_fd fd(socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0));
    if (fd < 0 || connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0) {
        fprintf(stderr, "%s ctl: no simulator at %s: %s\n", program, path.c_str(), strerror(errno));
        return 2;
    }
    if (replyLimit.count() > 0) {
        timeval limit{static_cast<time_t>(replyLimit.count()), 0};
        setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof(limit));
    }
    std::string request;
    for (size_t i = 0; i < words.size(); ++i) {
        if (i > 0) request.push_back('\0');
        request += words[i];
    }
    if (request.empty() || send(fd, request.data(), request.size(), MSG_NOSIGNAL) < 0) {
        fprintf(stderr, "%s ctl: cannot send the command\n", program);
        return 2;
    }
    char reply[kControlMax];
    ssize_t n = recv(fd, reply, sizeof(reply), 0);
    if (n <= 0) {
        fprintf(stderr, "%s ctl: no reply\n", program);
        return 2;
    }
    bool ok = reply[0] == '0';
    fwrite(reply + 1, 1, n - 1, ok ? stdout : stderr);
    return ok ? 0 : 1;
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
