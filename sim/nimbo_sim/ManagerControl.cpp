// The control commands of the chip's services and files.

#include <android-base/file.h>
#include <android-base/parseint.h>
#include <errno.h>
#include <string.h>

#include "ControlParsing.h"
#include "nimbo_sim/ManagerChannel.h"
#include "nimbomanager.pb.h"

namespace nimbo_sim {

using android::base::ParseInt;

const char* const ManagerChannel::kControlHelp =
        // The services: serviceControl().
        "set status-delay-ms MS                   time before a service request is answered\n"
        "services                                 services seen: running or not, the last\n"
        "                                         start's dynamic flag, request counts\n"
        "service-fail N E                         starts of service N fail with error E (1-14;\n"
        "                                         0 lets them succeed again)\n"
        "service-silent N on|off                  start and stop of service N go unanswered\n"
        "service-exit N CODE                      running service N exits with CODE now\n"
        "service-exit N CODE after MS             service N exits with CODE MS after its next\n"
        "                                         start\n"
        "send-status N started|stopped [CODE]     send an unprompted status for service N (any\n"
        "                                         number, also outside the defined ones)\n"
        "send-status N error E                    ... carrying error E (0-127)\n"
        "send-garbage                             send a status message that does not parse\n"
        "heartbeat-silent on|off                  heartbeats go unanswered\n"
        // The files: fileControl().
        "files                                    the chip's files: path and size\n"
        "file-fault error E|silent|stale-path [COUNT]  the next COUNT file pushes or deletions\n"
        "                                         answer error E (1-14), go unanswered, or\n"
        "                                         answer for another path\n"
        "file-fault late MS [COUNT]               ... are done but answered MS later\n"
        "file-get PATH DEST                       copy the chip's file PATH to the host file "
        "DEST\n";

ControlResult ManagerChannel::control(const std::vector<std::string>& words, std::string* reply) {
    ControlResult result = serviceControl(words, reply);
    if (result != ControlResult::kNotMine) return result;
    return fileControl(words, reply);
}

ControlResult ManagerChannel::serviceControl(const std::vector<std::string>& words,
                                             std::string* reply) {
    const std::string& verb = words[0];
    const size_t argc = words.size();
    if (verb == "set" && argc == 3 && words[1] == "status-delay-ms") {
        int ms;
        if (!ParseInt(words[2], &ms, 0))
            return RefuseCommand(reply, "set: bad milliseconds: " + words[2]);
        setStatusDelay(std::chrono::milliseconds(ms));
        return CommandDone(reply, words[1] + " " + words[2]);
    }
    if (verb == "services" && argc == 1) return CommandReply(reply, mServices.describe());
    if (verb == "send-garbage" && argc == 1) {
        int result = sendUnparsableStatus();
        if (result != 0)
            return RefuseCommand(reply, std::string("send-garbage: ") + strerror(-result));
        return CommandDone(reply, "garbage sent");
    }
    if (verb == "heartbeat-silent" && argc == 2 && (words[1] == "on" || words[1] == "off")) {
        mFaults.setHeartbeatSilent(words[1] == "on");
        return CommandDone(reply, "heartbeat-silent " + words[1]);
    }
    const bool serviceVerb = verb == "service-fail" || verb == "service-silent" ||
                             verb == "service-exit" || verb == "send-status";
    if (!serviceVerb || argc < 3) return ControlResult::kNotMine;
    int service;
    // send-status takes any number, so that values outside the enumeration can be sent.
    if (!ParseInt(words[1], &service, verb == "send-status" ? INT32_MIN : 0)) {
        return RefuseCommand(reply, verb + ": bad service " + words[1]);
    }
    if (verb == "service-fail" && argc == 3) {
        int error;
        if (!ParseInt(words[2], &error, 0, 14))
            return RefuseCommand(reply, "service-fail: bad error " + words[2]);
        mFaults.failStarts(service, error);
        return CommandDone(reply, "service-fail " + words[1] + " " + words[2]);
    }
    if (verb == "service-silent" && argc == 3 && (words[2] == "on" || words[2] == "off")) {
        mFaults.setServiceSilent(service, words[2] == "on");
        return CommandDone(reply, "service-silent " + words[1] + " " + words[2]);
    }
    if (verb == "service-exit" && (argc == 3 || (argc == 5 && words[3] == "after"))) {
        int exitCode;
        int ms;
        if (!ParseInt(words[2], &exitCode))
            return RefuseCommand(reply, "service-exit: bad exit code " + words[2]);
        if (argc == 5) {
            if (!ParseInt(words[4], &ms, 0))
                return RefuseCommand(reply, "service-exit: bad milliseconds");
            mFaults.exitAfterStart(service, exitCode, std::chrono::milliseconds(ms));
            return CommandDone(reply, "service " + words[1] + " exits " + words[4] +
                                              " ms after its next start");
        }
        int result = exitService(service, exitCode);
        if (result == -ESRCH)
            return RefuseCommand(reply, "service-exit: service " + words[1] + " does not run");
        if (result != 0)
            return RefuseCommand(reply, std::string("service-exit: ") + strerror(-result));
        return CommandDone(reply, "service " + words[1] + " exited");
    }
    if (verb == "send-status" && argc <= 4) {
        int error = 0;
        int status = NimboManagerService::UNKNOWN;
        int exitCode = 0;
        if (words[2] == "started" && argc == 3) {
            status = NimboManagerService::STARTED;
        } else if (words[2] == "stopped") {
            status = NimboManagerService::STOPPED;
            if (argc == 4 && !ParseInt(words[3], &exitCode)) {
                return RefuseCommand(reply, "send-status: bad exit code " + words[3]);
            }
        } else if (words[2] == "error" && argc == 4) {
            if (!ParseInt(words[3], &error, 0, 127))
                return RefuseCommand(reply, "send-status: bad error");
        } else {
            return RefuseCommand(reply, "send-status: expected started, stopped [CODE] or error E");
        }
        int result = sendStatus(service, error, status, exitCode);
        if (result != 0)
            return RefuseCommand(reply, std::string("send-status: ") + strerror(-result));
        return CommandDone(reply, "status sent");
    }
    return ControlResult::kNotMine;
}

ControlResult ManagerChannel::fileControl(const std::vector<std::string>& words,
                                          std::string* reply) {
    const std::string& verb = words[0];
    const size_t argc = words.size();
    if (verb == "files" && argc == 1) return CommandReply(reply, mFiles.describe());
    if (verb == "file-get" && argc == 3) {
        const std::string& path = words[1];
        const std::string& dest = words[2];
        std::string content;
        if (!mFiles.content(path, &content))
            return RefuseCommand(reply, "file-get: no file " + path + " on the chip");
        if (!android::base::WriteStringToFile(content, dest))
            return RefuseCommand(reply, "file-get: cannot write " + dest + ": " + strerror(errno));
        return CommandDone(reply,
                           path + " " + std::to_string(content.size()) + " bytes -> " + dest);
    }
    if (verb != "file-fault" || argc < 2) return ControlResult::kNotMine;
    FileFault fault;
    size_t countIndex = 2;
    if (words[1] == "silent" || words[1] == "stale-path") {
        fault.kind = words[1] == "silent" ? FileFault::kSilent : FileFault::kStalePath;
    } else if (words[1] == "late" && argc >= 3) {
        int ms;
        if (!ParseInt(words[2], &ms, 1))
            return RefuseCommand(reply, "file-fault: bad milliseconds");
        fault = {FileFault::kLate, 0, std::chrono::milliseconds(ms)};
        countIndex = 3;
    } else if (words[1] == "error" && argc >= 3) {
        int error;
        if (!ParseInt(words[2], &error, 1, 14))
            return RefuseCommand(reply, "file-fault: bad error " + words[2]);
        fault = {FileFault::kError, error};
        countIndex = 3;
    } else {
        return RefuseCommand(reply, "file-fault: expected error E, silent, stale-path or late MS");
    }
    int count;
    if (!ParseCount(words, countIndex, &count))
        return RefuseCommand(reply, "file-fault: bad count");
    mFaults.injectFileFault(fault, count);
    return CommandDone(reply, "file-fault " + words[1]);
}

}  // namespace nimbo_sim
