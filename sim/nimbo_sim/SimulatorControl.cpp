// The control commands: those of the chip and its driver here, the others handed to the part
// they concern, each of which lists its own.

#include <android-base/parseint.h>
#include <android-base/strings.h>
#include <string.h>

#include <functional>
#include <sstream>

#include "ControlParsing.h"
#include "nimbo_sim/Simulator.h"
#include "sim_common/ControlSocket.h"

namespace nimbo_sim {

using android::base::ParseInt;

namespace {

const char* const kChipHelp =
        "status                                   show the chip and the simulator's counters\n"
        "ready                                    done once the program serves all it was asked\n"
        "                                         to (what nimbo_sim --wait-ready waits for)\n"
        "state off|active|suspend                 put the chip in a state at once\n"
        "set transition-ms MS                     every time below at once (0: an instant chip)\n"
        "set boot-ms|resume-ms|suspend-ms|off-ms|standby-ms|firmware-boot-ms MS\n"
        "                                         time of a cold boot, a resume, a suspend, a\n"
        "                                         power-off, a switch to Standby, the first boot\n"
        "                                         after a firmware update\n"
        "set wait-limit-ms MS                     longest wait-for-state before ETIMEDOUT\n"
        "set fw-version TEXT                      firmware version (<= 24 bytes, ends .NNN.NNN)\n"
        "present on|off                           make the state device appear or disappear\n"
        "event [CHAR]                             raise an error event reading CHAR (default 1)\n"
        "fail REQUEST ERRNO [COUNT]               the next COUNT (default 1) requests fail;\n"
        "                                         REQUEST: get-state set-state wait-state\n"
        "                                         fw-version; ERRNO: a number or EIO, EBUSY...\n"
        "stick [COUNT]                            the next COUNT transitions never complete\n"
        "hold REQUEST MS [COUNT]                  the next COUNT requests wait MS before they\n"
        "                                         are served (others are served meanwhile)\n"
        "crash [CHAR]                             the chip crashes: off at once, channels and\n"
        "                                         services gone, error event reading CHAR\n"
        "drop-channel N                           the chip closes every open channel N\n"
        "open-late N MS [COUNT]                   the next COUNT opens of channel N are\n"
        "                                         answered MS late\n";

// After the help of every part that has faults to clear.
const char* const kClearFaultsHelp =
        "clear-faults                             forget every injected fault\n";

// The settable times, by their control name.
struct TimingName {
    const char* name;
    std::chrono::milliseconds Timings::*field;
};
constexpr TimingName kTimingNames[] = {
        {"boot-ms", &Timings::boot},       {"resume-ms", &Timings::resume},
        {"suspend-ms", &Timings::suspend}, {"off-ms", &Timings::powerOff},
        {"standby-ms", &Timings::standby}, {"firmware-boot-ms", &Timings::firmwareBoot},
};

bool ParseRequest(const std::string& word, Chip::Request* request) {
    const std::map<std::string, Chip::Request> requests = {
            {"get-state", Chip::Request::kGetState},
            {"set-state", Chip::Request::kSetState},
            {"wait-state", Chip::Request::kWaitState},
            {"fw-version", Chip::Request::kFwVersion}};
    auto it = requests.find(word);
    if (it == requests.end()) return false;
    *request = it->second;
    return true;
}

const char* StateName(int state) {
    switch (state) {
        case Chip::OFF:
            return "off";
        case Chip::ACTIVE:
            return "active";
        case Chip::SUSPEND:
            return "suspend";
        default:
            return "?";
    }
}

}  // namespace

std::string Simulator::ControlHelp() {
    return std::string(kChipHelp) + SysCtrl::kControlHelp + ManagerChannel::kControlHelp +
           UpdateBuffer::kControlHelp + kClearFaultsHelp + ThermalModel::kControlHelp +
           LogServer::kControlHelp;
}

bool Simulator::control(const std::vector<std::string>& words, std::string* reply) {
    if (words.empty()) {
        RefuseCommand(reply, "no command; try: help");
        return false;
    }
    if (words[0] == "help") {
        *reply = ControlHelp();
        return true;
    }
    const std::function<ControlResult()> parts[] = {
            [&] { return chipControl(words, reply); },
            [&] { return faultControl(words, reply); },
            [&] { return mSysCtrl.control(words, reply); },
            [&] { return mManager.control(words, reply); },
            [&] { return mUpdateBuffer.control(words, reply); },
            [&] { return clearFaults(words, reply); },
            [&] { return mThermal.control(words, reply); },
            [&] { return mLog.control(words, reply); },
    };
    for (const auto& part : parts) {
        const ControlResult result = part();
        if (result != ControlResult::kNotMine) return result == ControlResult::kDone;
    }
    // The settings are spread over the parts: one none of them knows.
    if (words[0] == "set" && words.size() == 3) {
        RefuseCommand(reply, "set: unknown setting " + words[1]);
    } else {
        RefuseCommand(reply, "unknown command: " + android::base::Join(words, ' ') + "; try: help");
    }
    return false;
}

std::string Simulator::status() {
    std::ostringstream out;
    uint64_t events;
    {
        std::lock_guard<std::mutex> guard(mLock);
        events = mErrorEventCount;
    }
    const Chip::State state = mChip.state();
    out << "state: " << StateName(state) << "\n"
        << "clock-mode: "
        << (state == Chip::ACTIVE ? std::to_string(mChip.clockMode()) : "none (not active)") << "\n"
        << describeTimings() << "wait-limit-ms: " << mChip.waitLimit().count() << "\n"
        << "fw-version: " << mChip.fwVersion() << "\n"
        << "present: " << (present() ? "on" : "off") << "\n"
        << "error-events: " << events << "\n"
        << "set-state-requests: " << mChip.setStateCount() << "\n"
        << "suspend-requests: " << mSysCtrl.suspendRequests()
        << (mChip.suspendRequested() ? " (one since the chip became active)" : "") << "\n"
        << "crashes: " << mChip.crashes() << "\n"
        << "clock-requests: " << mSysCtrl.clockRequests() << "\n"
        << mManager.describeStatus();
    return out.str();
}

std::string Simulator::describeTimings() {
    const Timings timings = mChip.timings();
    std::ostringstream out;
    for (const TimingName& t : kTimingNames) {
        out << t.name << ": " << (timings.*t.field).count() << "\n";
    }
    return out.str();
}

ControlResult Simulator::setTiming(const std::string& name, const std::string& value,
                                   std::string* reply) {
    for (const TimingName& t : kTimingNames) {
        if (name != t.name) continue;
        int ms;
        if (!ParseInt(value, &ms, 0))
            return RefuseCommand(reply, "set: bad milliseconds: " + value);
        Timings timings = mChip.timings();
        timings.*t.field = std::chrono::milliseconds(ms);
        mChip.setTimings(timings);
        return CommandDone(reply, name + " " + value);
    }
    return ControlResult::kNotMine;
}

ControlResult Simulator::chipControl(const std::vector<std::string>& words, std::string* reply) {
    const std::string& verb = words[0];
    const size_t argc = words.size();
    int count = 1;
    int ms;
    if (verb == "status" && argc == 1) return CommandReply(reply, status());
    if (verb == sim_common::kReadyVerb && argc == 1) {
        return mReady ? CommandDone(reply, "ready") : RefuseCommand(reply, "not ready");
    }
    if (verb == "state" && argc == 2) {
        const std::map<std::string, Chip::State> states = {
                {"off", Chip::OFF}, {"active", Chip::ACTIVE}, {"suspend", Chip::SUSPEND}};
        auto it = states.find(words[1]);
        if (it == states.end())
            return RefuseCommand(reply, "state: expected off, active or suspend");
        mChip.forceState(it->second);
        return CommandDone(reply, "state " + words[1]);
    }
    if (verb == "set" && argc == 3) {
        ControlResult result = setTiming(words[1], words[2], reply);
        if (result != ControlResult::kNotMine) return result;
        if (words[1] == "transition-ms" || words[1] == "wait-limit-ms") {
            if (!ParseInt(words[2], &ms, 0))
                return RefuseCommand(reply, "set: bad milliseconds: " + words[2]);
            if (words[1] == "transition-ms") {
                mChip.setTransitionTime(std::chrono::milliseconds(ms));
            } else {
                mChip.setWaitLimit(std::chrono::milliseconds(ms));
            }
            return CommandDone(reply, words[1] + " " + words[2]);
        }
        if (words[1] == "fw-version") {
            if (!mChip.setFwVersion(words[2])) {
                return RefuseCommand(
                        reply, "set fw-version: expected at most 24 bytes ending in .NNN.NNN");
            }
            return CommandDone(reply, "fw-version " + words[2]);
        }
        return ControlResult::kNotMine;
    }
    if (verb == "present" && argc == 2 && (words[1] == "on" || words[1] == "off")) {
        int result = setPresent(words[1] == "on");
        if (result != 0) return RefuseCommand(reply, std::string("present: ") + strerror(-result));
        return CommandDone(reply, "present " + words[1]);
    }
    if ((verb == "event" || verb == "crash") && argc <= 2) {
        // The character the error-event attribute then reads.
        if (argc == 2 && words[1].size() != 1)
            return RefuseCommand(reply, verb + ": expected one character");
        const char value = argc == 2 ? words[1][0] : '1';
        if (verb == "crash") {
            crash(value);
            return CommandDone(reply, std::string("crash, event ") + value);
        }
        raiseErrorEvent(value);
        return CommandDone(reply, std::string("event ") + value);
    }
    if (verb == "fail" && argc >= 3) {
        Chip::Request request;
        int error;
        if (!ParseRequest(words[1], &request))
            return RefuseCommand(reply, "fail: unknown request " + words[1]);
        if (!ParseErrno(words[2], &error))
            return RefuseCommand(reply, "fail: bad errno " + words[2]);
        if (!ParseCount(words, 3, &count)) return RefuseCommand(reply, "fail: bad count");
        mChip.failRequests(request, error, count);
        return CommandDone(reply, "fail " + words[1]);
    }
    if (verb == "stick" && argc <= 2) {
        if (!ParseCount(words, 1, &count)) return RefuseCommand(reply, "stick: bad count");
        mChip.stickTransitions(count);
        return CommandDone(reply, "stick " + std::to_string(count));
    }
    if (verb == "hold" && argc >= 3) {
        Chip::Request request;
        if (!ParseRequest(words[1], &request))
            return RefuseCommand(reply, "hold: unknown request " + words[1]);
        if (!ParseInt(words[2], &ms, 1))
            return RefuseCommand(reply, "hold: bad milliseconds " + words[2]);
        if (!ParseCount(words, 3, &count)) return RefuseCommand(reply, "hold: bad count");
        mChip.holdRequests(request, std::chrono::milliseconds(ms), count);
        return CommandDone(reply, "hold " + words[1]);
    }
    return ControlResult::kNotMine;
}

ControlResult Simulator::faultControl(const std::vector<std::string>& words, std::string* reply) {
    const size_t argc = words.size();
    int channel;
    const std::string& verb = words[0];
    if (verb == "drop-channel" && argc == 2) {
        if (!ParseInt(words[1], &channel, 0))
            return RefuseCommand(reply, "drop-channel: bad channel " + words[1]);
        return CommandDone(reply,
                           "dropped " + std::to_string(dropChannel(channel)) + " connection(s)");
    }
    if (verb == "open-late" && argc >= 3) {
        int ms;
        int count;
        if (!ParseInt(words[1], &channel, 0))
            return RefuseCommand(reply, "open-late: bad channel " + words[1]);
        if (!ParseInt(words[2], &ms, 1))
            return RefuseCommand(reply, "open-late: bad milliseconds " + words[2]);
        if (!ParseCount(words, 3, &count)) return RefuseCommand(reply, "open-late: bad count");
        delayOpens(channel, std::chrono::milliseconds(ms), count);
        return CommandDone(reply, "open-late " + words[1]);
    }
    return ControlResult::kNotMine;
}

ControlResult Simulator::clearFaults(const std::vector<std::string>& words, std::string* reply) {
    if (words[0] != "clear-faults" || words.size() != 1) return ControlResult::kNotMine;
    mChip.clearFaults();
    mSysCtrl.clearFaults();
    mManagerFaults.clear();
    {
        std::lock_guard<std::mutex> guard(mLock);
        mDelayedOpens.clear();
    }
    return CommandDone(reply, "faults cleared");
}

}  // namespace nimbo_sim
