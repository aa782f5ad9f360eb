// The simulator's timings, late and lost answers, and crashes: the control verbs and the calls
// behind them.
#define LOG_TAG "nimbo_sim"

#include <android-base/logging.h>
#include <android-base/parseint.h>
#include <sys/socket.h>

#include <sstream>

#include "nimbo_sim/Simulator.h"
#include "sim_common/ControlSocket.h"

namespace nimbo_sim {

using android::base::ParseInt;

namespace {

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

bool ParseOptionalCount(const std::vector<std::string>& words, size_t index, int* count) {
    *count = 1;
    if (words.size() <= index) return true;
    return words.size() == index + 1 && ParseInt(words[index], count, 1);
}

}  // namespace

void Simulator::crash(char value) {
    mChip.crash();
    raiseErrorEvent(value);
}

int Simulator::dropChannel(int channelId) {
    std::lock_guard<std::mutex> guard(mLock);
    int dropped = 0;
    auto range = mChannelConnections.equal_range(channelId);
    for (auto it = range.first; it != range.second; ++it) {
        shutdown(it->second, SHUT_RDWR);
        ++dropped;
    }
    return dropped;
}

void Simulator::delayOpens(int channelId, std::chrono::milliseconds delay, int count) {
    std::lock_guard<std::mutex> guard(mLock);
    if (count <= 0 || delay.count() <= 0) {
        mDelayedOpens.erase(channelId);
    } else {
        mDelayedOpens[channelId] = {delay, count};
    }
}

int Simulator::openRequests(int channelId) {
    std::lock_guard<std::mutex> guard(mLock);
    auto it = mOpenRequests.find(channelId);
    return it == mOpenRequests.end() ? 0 : it->second;
}

std::chrono::milliseconds Simulator::takeOpenDelay(int channelId) {
    std::lock_guard<std::mutex> guard(mLock);
    ++mOpenRequests[channelId];
    auto it = mDelayedOpens.find(channelId);
    if (it == mDelayedOpens.end()) return std::chrono::milliseconds(0);
    const auto delay = it->second.delay;
    if (--it->second.count <= 0) mDelayedOpens.erase(it);
    return delay;
}

int Simulator::errorEventReaders() {
    std::lock_guard<std::mutex> guard(mLock);
    return static_cast<int>(mErrorEventReaders.size());
}

std::string Simulator::describeTimings() {
    const Timings timings = mChip.timings();
    std::ostringstream out;
    for (const TimingName& t : kTimingNames) {
        out << t.name << ": " << (timings.*t.field).count() << "\n";
    }
    return out.str();
}

bool Simulator::setTiming(const std::string& name, const std::string& value, std::string* reply,
                          bool* handled) {
    *handled = false;
    for (const TimingName& t : kTimingNames) {
        if (name != t.name) continue;
        *handled = true;
        int ms;
        if (!ParseInt(value, &ms, 0)) {
            *reply = "set: bad milliseconds: " + value + "\n";
            return false;
        }
        Timings timings = mChip.timings();
        timings.*t.field = std::chrono::milliseconds(ms);
        mChip.setTimings(timings);
        *reply = name + " " + value + "\n";
        return true;
    }
    return false;
}

bool Simulator::faultControl(const std::vector<std::string>& words, std::string* reply,
                             bool* handled) {
    const std::string& verb = words[0];
    const size_t argc = words.size();
    *handled = true;
    int count = 1;
    int ms;
    int channel;
    if (verb == "hold" && argc >= 3) {
        Chip::Request request;
        if (!ParseRequest(words[1], &request))
            return sim_common::RefuseCommand(reply, "hold: unknown request " + words[1]);
        if (!ParseInt(words[2], &ms, 1))
            return sim_common::RefuseCommand(reply, "hold: bad milliseconds " + words[2]);
        if (!ParseOptionalCount(words, 3, &count))
            return sim_common::RefuseCommand(reply, "hold: bad count");
        mChip.holdRequests(request, std::chrono::milliseconds(ms), count);
        return sim_common::CommandDone(reply, "hold " + words[1]);
    }
    if (verb == "crash" && argc <= 2) {
        if (argc == 2 && words[1].size() != 1)
            return sim_common::RefuseCommand(reply, "crash: expected one character");
        char value = argc == 2 ? words[1][0] : '1';
        crash(value);
        return sim_common::CommandDone(reply, std::string("crash, event ") + value);
    }
    if (verb == "drop-channel" && argc == 2) {
        if (!ParseInt(words[1], &channel, 0))
            return sim_common::RefuseCommand(reply, "drop-channel: bad channel " + words[1]);
        return sim_common::CommandDone(
                reply, "dropped " + std::to_string(dropChannel(channel)) + " connection(s)");
    }
    if (verb == "open-late" && argc >= 3) {
        if (!ParseInt(words[1], &channel, 0))
            return sim_common::RefuseCommand(reply, "open-late: bad channel " + words[1]);
        if (!ParseInt(words[2], &ms, 1))
            return sim_common::RefuseCommand(reply, "open-late: bad milliseconds " + words[2]);
        if (!ParseOptionalCount(words, 3, &count))
            return sim_common::RefuseCommand(reply, "open-late: bad count");
        delayOpens(channel, std::chrono::milliseconds(ms), count);
        return sim_common::CommandDone(reply, "open-late " + words[1]);
    }
    *handled = false;
    return false;
}

}  // namespace nimbo_sim
