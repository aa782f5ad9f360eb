#define LOG_TAG "nimbo_sim"

#include "nimbo_sim/Simulator.h"

#include <android-base/logging.h>
#include <android-base/parseint.h>
#include <android-base/strings.h>
#include <errno.h>
#include <string.h>
#include <sys/socket.h>

#include <sstream>

#include "kdev/HostDriver.h"
#include "nimbo/HostWire.h"
#include "nimbomanager.pb.h"
#include "platform/DevicePath.h"
#include "sim_common/ControlSocket.h"

namespace nimbo_sim {

using android::base::ParseInt;
using android::base::unique_fd;
using kdev::driver::ReceiveRequest;
using kdev::driver::SendReply;

namespace {

constexpr unsigned long kReadState = 0x80085401;
constexpr unsigned long kSetState = 0x40045402;
constexpr unsigned long kWaitState = 0x40045403;
constexpr unsigned long kReadFwVersion = 0x80185409;

struct ErrnoName {
    const char* name;
    int value;
};
constexpr ErrnoName kErrnoNames[] = {
        {"EPERM", EPERM},   {"EIO", EIO},       {"EAGAIN", EAGAIN}, {"ENOMEM", ENOMEM},
        {"EBUSY", EBUSY},   {"ENODEV", ENODEV}, {"EINVAL", EINVAL}, {"ETIMEDOUT", ETIMEDOUT},
        {"ENOTTY", ENOTTY}, {"EINTR", EINTR},
};

bool ParseErrno(const std::string& word, int* value) {
    for (const ErrnoName& e : kErrnoNames) {
        if (word == e.name) {
            *value = e.value;
            return true;
        }
    }
    return ParseInt(word, value, 1, 4095);
}

bool ParseCount(const std::vector<std::string>& words, size_t index, int* count) {
    *count = 1;
    if (words.size() <= index) return true;
    return words.size() == index + 1 && ParseInt(words[index], count, 1);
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

const char* const Simulator::kControlHelp =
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
        "                                         answered MS late\n"
        "clock-fault missing|nomode|garbage [COUNT]  the next clock replies are missing, have\n"
        "                                         no mode field, or do not parse\n"
        "clock-fault error N [COUNT]              the next clock replies carry error N (1-14)\n"
        "clock-fault mode M [COUNT]               the next clock replies name mode M (0-127)\n"
        "clock-fault late MS [COUNT]              the next clock switches are made and answered\n"
        "                                         MS late (replies behind them wait too)\n"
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
        "files                                    the chip's files: path and size\n"
        "file-fault error E|silent|stale-path [COUNT]  the next COUNT file pushes or deletions\n"
        "                                         answer error E (1-14), go unanswered, or\n"
        "                                         answer for another path\n"
        "file-fault late MS [COUNT]               ... are done but answered MS later\n"
        "file-get PATH DEST                       copy the chip's file PATH to the host file DEST\n"
        "update                                   finalised firmware updates, the version\n"
        "                                         waiting for a power cycle, the last slot table\n"
        "update-fail ERRNO                        the next update finalisation fails with ERRNO\n"
        "clear-faults                             forget every injected fault\n"
        "thermal                                  the thermal zones and cooling devices\n"
        "thermal set ZONE MILLIDEG|model          hold a zone (type or thermal_zoneN) at a\n"
        "                                         reading, or give it back to the model\n"
        "thermal cooling STATE                    the kpx cooling device's cur_state (0-99)\n";

Simulator::Simulator()
    : mSysCtrl(mChip),
      mUpdateBuffer(mChip),
      mThermal([this] {
          ThermalModel::Load load;
          load.active = mChip.state() == Chip::ACTIVE;
          load.clockMode = mChip.clockMode();
          load.services = static_cast<int>(mManager.runningServices().size());
          return load;
      }),
      mErrorEventText("0\n"),
      mErrorEventCount(0),
      mErrorEventReads(0),
      mErrorEventArmings(0),
      mStarted(false) {
    registerChannel(0, [this] { return mSysCtrl.makePeer(); });
    registerChannel(ManagerChannel::kChannelId, [this] { return mManager.makePeer(); });
    registerChannel(LogServer::kChannelId, [this] { return mLog.makePeer(); });
    mChip.setLeaveActiveListener([this] {
        if (mChannelServer != nullptr) mChannelServer->dropConnections();
    });
    // Services live in the chip's memory: they survive suspend, not a power-off.
    mChip.setPowerOffListener([this] {
        mManager.onPowerOff();
        mUpdateBuffer.onPowerOff();  // a finalised update runs from the next power-on
    });
}

Simulator::~Simulator() {
    stop();
    mChip.setLeaveActiveListener(nullptr);
    mChip.setPowerOffListener(nullptr);
}

int Simulator::start() {
    {
        std::lock_guard<std::mutex> guard(mLock);
        if (mStarted) return 0;
        mStarted = true;
    }
    int thermal = mThermal.start();
    if (thermal != 0) {
        stop();
        return thermal;
    }
    mStateServer = std::make_unique<SocketServer>(platform::DevicePath(kStateDevicePath),
                                                  [this](int fd) { serveStateDevice(fd); });
    mErrorEventServer = std::make_unique<SocketServer>(platform::DevicePath(kErrorEventPath),
                                                       [this](int fd) { serveErrorEvent(fd); });
    mChannelServer = std::make_unique<SocketServer>(platform::DevicePath(nimbo::wire::kSocketPath),
                                                    [this](int fd) { serveChannel(fd); });
    mControlServer = std::make_unique<SocketServer>(platform::DevicePath(kControlPath),
                                                    [this](int fd) { serveControl(fd); });
    mIonServer = std::make_unique<SocketServer>(platform::DevicePath(IonDevice::kPath),
                                                [this](int fd) { mIon.serve(fd); });
    for (SocketServer* server : {mStateServer.get(), mErrorEventServer.get(), mChannelServer.get(),
                                 mControlServer.get(), mIonServer.get()}) {
        int result = server->start();
        if (result != 0) {
            stop();
            return result;
        }
    }
    return 0;
}

void Simulator::stop() {
    {
        std::lock_guard<std::mutex> guard(mLock);
        if (!mStarted) return;
        mStarted = false;
    }
    mChip.abortWaits();
    mThermal.stop();
    for (SocketServer* server : {mIonServer.get(), mControlServer.get(), mChannelServer.get(),
                                 mErrorEventServer.get(), mStateServer.get()}) {
        if (server != nullptr) server->stop();
    }
}

void Simulator::registerChannel(int channelId, ChannelPeerFactory factory) {
    std::lock_guard<std::mutex> guard(mLock);
    mChannels[channelId] = std::move(factory);
}

void Simulator::raiseErrorEvent(char value) {
    std::lock_guard<std::mutex> guard(mLock);
    mErrorEventText = std::string(1, value) + "\n";
    ++mErrorEventCount;
    for (int reader : mErrorEventReaders) {
        SendReply(reader, kdev::wire::kKindNotify, 0, mErrorEventCount, nullptr, 0, MSG_DONTWAIT);
    }
}

uint64_t Simulator::errorEventReads() {
    std::lock_guard<std::mutex> guard(mLock);
    return mErrorEventReads;
}

uint64_t Simulator::errorEventArmings() {
    std::lock_guard<std::mutex> guard(mLock);
    return mErrorEventArmings;
}

int Simulator::setPresent(bool present) {
    if (mStateServer == nullptr) return -ENODEV;
    if (!present) {
        mChip.abortWaits();
        mStateServer->stop();
        return 0;
    }
    return mStateServer->start();
}

bool Simulator::present() {
    return mStateServer != nullptr && mStateServer->running();
}

int Simulator::stateRequest(const kdev::wire::Request& request, char output[24],
                            size_t* outputSize) {
    *outputSize = 0;
    if (request.op == kdev::wire::kOpOpen) return 0;
    if (request.op != kdev::wire::kOpIoctl) return -EINVAL;
    int result;
    switch (request.request) {
        case kReadState: {
            int32_t state = 0;
            result = mChip.getState(&state);
            memcpy(output, &state, sizeof(state));
            if (result == 0) *outputSize = sizeof(state);
            break;
        }
        case kSetState:
            result = mChip.setState(static_cast<int32_t>(request.arg));
            break;
        case kWaitState:
            result = mChip.waitState(static_cast<int32_t>(request.arg));
            break;
        case kReadFwVersion:
            result = mChip.getFwVersion(output);
            if (result == 0) *outputSize = 24;
            break;
        default:
            result = -ENOTTY;
            break;
    }
    return result;
}

void Simulator::serveStateDevice(int fd) {
    // A caller in this process has its requests served on its own thread, as the kernel serves
    // an ioctl; those of the update buffer, which pass descriptors, come over the socket.
    std::unique_ptr<kdev::driver::LocalEndpoint> local;
    if (mServeInProcess) {
        local = std::make_unique<kdev::driver::LocalEndpoint>(
                [this](const kdev::wire::Request& request, const uint8_t*, uint32_t,
                       kdev::wire::Reply* reply, std::vector<uint8_t>* out) {
                    if (request.op != kdev::wire::kOpIoctl ||
                        UpdateBuffer::Handles(request.request)) {
                        return false;
                    }
                    char output[24];
                    size_t outputSize;
                    *reply = kdev::wire::Reply{};
                    reply->kind = kdev::wire::kKindReply;
                    reply->result = stateRequest(request, output, &outputSize);
                    reply->length = static_cast<uint32_t>(outputSize);
                    out->assign(output, output + outputSize);
                    return true;
                });
    }
    kdev::wire::Request request;
    std::vector<uint8_t> input;
    while (ReceiveRequest(fd, &request, &input, nullptr)) {
        if (request.op == kdev::wire::kOpIoctl && UpdateBuffer::Handles(request.request)) {
            if (mUpdateBuffer.serve(fd, request, input) != 0) return;
            continue;
        }
        char output[24];
        size_t outputSize = 0;
        int result = stateRequest(request, output, &outputSize);
        if (request.op == kdev::wire::kOpOpen && local != nullptr) {
            // The open's answer names the endpoint.
            const std::vector<uint8_t> token = local->token();
            if (SendReply(fd, kdev::wire::kKindReply, 0, 0, token.data(), token.size(), 0) != 0) {
                return;
            }
            continue;
        }
        if (SendReply(fd, kdev::wire::kKindReply, result, 0, output, outputSize, 0) != 0) return;
    }
}

void Simulator::serveErrorEvent(int fd) {
    {
        std::lock_guard<std::mutex> guard(mLock);
        mErrorEventReaders.insert(fd);
    }
    kdev::wire::Request request;
    std::vector<uint8_t> input;
    bool armed = false;
    while (ReceiveRequest(fd, &request, &input, nullptr)) {
        // Replies go out under the lock so they stay in order with the notifications.
        std::lock_guard<std::mutex> guard(mLock);
        int result = 0;
        std::string output;
        if (request.op == kdev::wire::kOpRead) {
            if (request.offset >= 0 &&
                static_cast<uint64_t>(request.offset) < mErrorEventText.size()) {
                output = mErrorEventText.substr(request.offset, request.arg);
            }
            result = static_cast<int>(output.size());
        } else if (request.op == kdev::wire::kOpIoctl) {
            result = -ENOTTY;
        }
        if (SendReply(fd, kdev::wire::kKindReply, result, mErrorEventCount, output.data(),
                      output.size(), 0) != 0) {
            break;
        }
        if (request.op == kdev::wire::kOpRead) {
            ++mErrorEventReads;
            if (!armed) ++mErrorEventArmings;
            armed = true;
        }
    }
    std::lock_guard<std::mutex> guard(mLock);
    mErrorEventReaders.erase(fd);
}

void Simulator::serveChannel(int fd) {
    std::vector<uint8_t> buffer(nimbo::wire::kMaxPayload);
    nimbo::wire::Header header{};
    size_t payloadSize = 0;
    bool truncated = false;
    unique_fd bufferFd;
    if (nimbo::wire::ReceivePacket(fd, &header, buffer.data(), buffer.size(), &payloadSize,
                                   &bufferFd, &truncated) <= 0 ||
        header.kind != nimbo::wire::kKindOpen) {
        return;
    }
    const int channelId = header.value;
    const std::chrono::milliseconds openDelay = takeOpenDelay(channelId);
    // A late answer goes nowhere once the opener gave up and closed.
    if (openDelay.count() > 0 && !ChannelLink(fd, channelId).waitWhileOpen(openDelay)) return;
    std::unique_ptr<ChannelPeer> peer;
    int result = 0;
    if (!mChip.channelsUp()) {
        result = -ENODEV;  // the chip's channels exist only while it is active
    } else {
        std::lock_guard<std::mutex> guard(mLock);
        auto it = mChannels.find(channelId);
        if (it == mChannels.end()) {
            result = -ECONNREFUSED;
        } else {
            peer = it->second();
        }
    }
    if (result != 0) {
        nimbo::wire::Header reply{};
        reply.kind = nimbo::wire::kKindOpenReply;
        reply.value = result;
        nimbo::wire::SendPacket(fd, reply, nullptr, 0, -1, 0);
        return;
    }
    ChannelLink link(fd, channelId);
    // Counted before the phone learns the channel is open, so that a drop right after the open
    // sees it.
    {
        std::lock_guard<std::mutex> guard(mLock);
        mChannelConnections.emplace(channelId, fd);
    }
    auto forget = [&] {
        std::lock_guard<std::mutex> guard(mLock);
        for (auto it = mChannelConnections.begin(); it != mChannelConnections.end(); ++it) {
            if (it->second == fd) {
                mChannelConnections.erase(it);
                break;
            }
        }
    };
    // The peer may send as soon as the phone knows the channel is open.
    if (link.sendOpenReply([&] { peer->onOpen(link); }) != 0) {
        forget();
        peer->onClose(link);
        return;
    }
    for (;;) {
        ssize_t n = nimbo::wire::ReceivePacket(fd, &header, buffer.data(), buffer.size(),
                                               &payloadSize, &bufferFd, &truncated);
        if (n == -EBADMSG) continue;
        if (n <= 0) break;
        if (header.kind != nimbo::wire::kKindMessage) continue;
        ChannelMessage message;
        message.handlerId = header.handlerId;
        message.payload.assign(buffer.begin(), buffer.begin() + payloadSize);
        message.buffer = std::move(bufferFd);
        message.bufferSize = header.bufferSize;
        message.bufferOffset = header.bufferOffset;
        peer->onMessage(message, link);
    }
    forget();
    peer->onClose(link);
}

void Simulator::serveControl(int fd) {
    char packet[sim_common::kControlMax];
    ssize_t n;
    while ((n = recv(fd, packet, sizeof(packet), 0)) > 0) {
        std::string reply;
        bool ok = control(sim_common::ParseControlWords(packet, n), &reply);
        const std::string answer = sim_common::ControlAnswer(ok, reply);
        if (send(fd, answer.data(), answer.size(), MSG_NOSIGNAL) < 0) return;
    }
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
        << mManager.describeFaults();
    return out.str();
}

bool Simulator::control(const std::vector<std::string>& words, std::string* reply) {
    if (words.empty()) return sim_common::RefuseCommand(reply, "no command; try: help");
    const std::string& verb = words[0];
    const size_t argc = words.size();
    int count = 1;

    if (verb == "help") {
        *reply = std::string(kControlHelp) + LogServer::kControlHelp;
        return true;
    }
    if (verb == "status" && argc == 1) {
        *reply = status();
        return true;
    }
    if (verb == sim_common::kReadyVerb && argc == 1) {
        return mReady ? sim_common::CommandDone(reply, "ready")
                      : sim_common::RefuseCommand(reply, "not ready");
    }
    if (verb == "state" && argc == 2) {
        const std::map<std::string, Chip::State> states = {
                {"off", Chip::OFF}, {"active", Chip::ACTIVE}, {"suspend", Chip::SUSPEND}};
        auto it = states.find(words[1]);
        if (it == states.end())
            return sim_common::RefuseCommand(reply, "state: expected off, active or suspend");
        mChip.forceState(it->second);
        return sim_common::CommandDone(reply, "state " + words[1]);
    }
    if (verb == "set" && argc == 3) {
        bool handled = false;
        bool ok = setTiming(words[1], words[2], reply, &handled);
        if (handled) return ok;
        int ms;
        if (words[1] == "transition-ms" || words[1] == "wait-limit-ms") {
            if (!ParseInt(words[2], &ms, 0))
                return sim_common::RefuseCommand(reply, "set: bad milliseconds: " + words[2]);
            if (words[1] == "transition-ms") {
                mChip.setTransitionTime(std::chrono::milliseconds(ms));
            } else {
                mChip.setWaitLimit(std::chrono::milliseconds(ms));
            }
            return sim_common::CommandDone(reply, words[1] + " " + words[2]);
        }
        if (words[1] == "status-delay-ms") {
            if (!ParseInt(words[2], &ms, 0))
                return sim_common::RefuseCommand(reply, "set: bad milliseconds: " + words[2]);
            mManager.setStatusDelay(std::chrono::milliseconds(ms));
            return sim_common::CommandDone(reply, words[1] + " " + words[2]);
        }
        if (words[1] == "fw-version") {
            if (!mChip.setFwVersion(words[2])) {
                return sim_common::RefuseCommand(
                        reply, "set fw-version: expected at most 24 bytes ending in .NNN.NNN");
            }
            return sim_common::CommandDone(reply, "fw-version " + words[2]);
        }
        return sim_common::RefuseCommand(reply, "set: unknown setting " + words[1]);
    }
    if (verb == "present" && argc == 2 && (words[1] == "on" || words[1] == "off")) {
        int result = setPresent(words[1] == "on");
        if (result != 0)
            return sim_common::RefuseCommand(reply, std::string("present: ") + strerror(-result));
        return sim_common::CommandDone(reply, "present " + words[1]);
    }
    if (verb == "event" && argc <= 2) {
        if (argc == 2 && words[1].size() != 1)
            return sim_common::RefuseCommand(reply, "event: expected one character");
        char value = argc == 2 ? words[1][0] : '1';
        raiseErrorEvent(value);
        return sim_common::CommandDone(reply, std::string("event ") + value);
    }
    if (verb == "fail" && argc >= 3) {
        const std::map<std::string, Chip::Request> requests = {
                {"get-state", Chip::Request::kGetState},
                {"set-state", Chip::Request::kSetState},
                {"wait-state", Chip::Request::kWaitState},
                {"fw-version", Chip::Request::kFwVersion}};
        auto it = requests.find(words[1]);
        int error;
        if (it == requests.end())
            return sim_common::RefuseCommand(reply, "fail: unknown request " + words[1]);
        if (!ParseErrno(words[2], &error))
            return sim_common::RefuseCommand(reply, "fail: bad errno " + words[2]);
        if (!ParseCount(words, 3, &count))
            return sim_common::RefuseCommand(reply, "fail: bad count");
        mChip.failRequests(it->second, error, count);
        return sim_common::CommandDone(reply, "fail " + words[1]);
    }
    if (verb == "stick" && argc <= 2) {
        if (!ParseCount(words, 1, &count))
            return sim_common::RefuseCommand(reply, "stick: bad count");
        mChip.stickTransitions(count);
        return sim_common::CommandDone(reply, "stick " + std::to_string(count));
    }
    if (verb == "clock-fault" && argc >= 2) {
        ClockFault fault;
        size_t countIndex = 2;
        if (words[1] == "missing") {
            fault.kind = ClockFault::kMissing;
        } else if (words[1] == "nomode") {
            fault.kind = ClockFault::kNoMode;
        } else if (words[1] == "garbage") {
            fault.kind = ClockFault::kGarbage;
        } else if ((words[1] == "error" || words[1] == "mode") && argc >= 3) {
            bool isError = words[1] == "error";
            fault.kind = isError ? ClockFault::kError : ClockFault::kMode;
            if (!ParseInt(words[2], &fault.value, isError ? 1 : 0, isError ? 14 : 127)) {
                return sim_common::RefuseCommand(reply, "clock-fault: bad value " + words[2]);
            }
            countIndex = 3;
        } else if (words[1] == "late" && argc >= 3) {
            fault.kind = ClockFault::kLate;
            if (!ParseInt(words[2], &fault.value, 1, 600000)) {
                return sim_common::RefuseCommand(reply,
                                                 "clock-fault: bad milliseconds " + words[2]);
            }
            countIndex = 3;
        } else {
            return sim_common::RefuseCommand(
                    reply,
                    "clock-fault: expected missing, nomode, garbage, error N, mode M or late MS");
        }
        if (!ParseCount(words, countIndex, &count))
            return sim_common::RefuseCommand(reply, "clock-fault: bad count");
        mSysCtrl.injectClockFault(fault, count);
        return sim_common::CommandDone(reply, "clock-fault " + words[1]);
    }
    if (verb == "thermal") return mThermal.control(words, reply);
    if (verb == "clear-faults" && argc == 1) {
        mChip.clearFaults();
        mSysCtrl.clearFaults();
        mManager.clearFaults();
        {
            std::lock_guard<std::mutex> guard(mLock);
            mDelayedOpens.clear();
        }
        return sim_common::CommandDone(reply, "faults cleared");
    }
    bool handled = false;
    bool ok = managerControl(words, reply, &handled);
    if (handled) return ok;
    ok = faultControl(words, reply, &handled);
    if (handled) return ok;
    ok = mLog.control(words, reply, &handled);
    if (handled) return ok;
    return sim_common::RefuseCommand(
            reply, "unknown command: " + android::base::Join(words, ' ') + "; try: help");
}

bool Simulator::managerControl(const std::vector<std::string>& words, std::string* reply,
                               bool* handled) {
    const std::string& verb = words[0];
    const size_t argc = words.size();
    *handled = true;
    int service;
    if (verb == "services" && argc == 1) {
        *reply = mManager.describeServices();
        return true;
    }
    if (verb == "send-garbage" && argc == 1) {
        int result = mManager.sendUnparsableStatus();
        if (result != 0)
            return sim_common::RefuseCommand(reply,
                                             std::string("send-garbage: ") + strerror(-result));
        return sim_common::CommandDone(reply, "garbage sent");
    }
    if (verb == "heartbeat-silent" && argc == 2 && (words[1] == "on" || words[1] == "off")) {
        mManager.setHeartbeatSilent(words[1] == "on");
        return sim_common::CommandDone(reply, "heartbeat-silent " + words[1]);
    }
    if (verb == "files" && argc == 1) {
        *reply = mManager.describeFiles();
        return true;
    }
    if (verb == "file-get" && argc == 3) {
        return fileGet(words[1], words[2], reply);
    }
    if (verb == "update" && argc == 1) {
        *reply = mUpdateBuffer.describe();
        return true;
    }
    if (verb == "update-fail" && argc == 2) {
        int error;
        if (!ParseErrno(words[1], &error))
            return sim_common::RefuseCommand(reply, "update-fail: bad errno " + words[1]);
        mUpdateBuffer.failNextFinalise(error);
        return sim_common::CommandDone(reply, "update-fail " + words[1]);
    }
    if (verb == "file-fault" && argc >= 2) {
        FileFault fault;
        size_t countIndex = 2;
        int count = 1;
        if (words[1] == "silent") {
            fault.kind = FileFault::kSilent;
        } else if (words[1] == "stale-path") {
            fault.kind = FileFault::kStalePath;
        } else if (words[1] == "late" && argc >= 3) {
            fault.kind = FileFault::kLate;
            int ms;
            if (!ParseInt(words[2], &ms, 1))
                return sim_common::RefuseCommand(reply, "file-fault: bad milliseconds");
            fault.delay = std::chrono::milliseconds(ms);
            countIndex = 3;
        } else if (words[1] == "error" && argc >= 3) {
            fault.kind = FileFault::kError;
            if (!ParseInt(words[2], &fault.error, 1, 14)) {
                return sim_common::RefuseCommand(reply, "file-fault: bad error " + words[2]);
            }
            countIndex = 3;
        } else {
            return sim_common::RefuseCommand(
                    reply, "file-fault: expected error E, silent, stale-path or late MS");
        }
        if (!ParseCount(words, countIndex, &count))
            return sim_common::RefuseCommand(reply, "file-fault: bad count");
        mManager.injectFileFault(fault, count);
        return sim_common::CommandDone(reply, "file-fault " + words[1]);
    }
    const bool serviceVerb = verb == "service-fail" || verb == "service-silent" ||
                             verb == "service-exit" || verb == "send-status";
    if (!serviceVerb || argc < 3) {
        *handled = false;
        return false;
    }
    // send-status takes any number, so that values outside the enumeration can be sent.
    if (!ParseInt(words[1], &service, verb == "send-status" ? INT32_MIN : 0)) {
        return sim_common::RefuseCommand(reply, verb + ": bad service " + words[1]);
    }
    if (verb == "service-fail" && argc == 3) {
        int error;
        if (!ParseInt(words[2], &error, 0, 14))
            return sim_common::RefuseCommand(reply, "service-fail: bad error " + words[2]);
        mManager.failStarts(service, error);
        return sim_common::CommandDone(reply, "service-fail " + words[1] + " " + words[2]);
    }
    if (verb == "service-silent" && argc == 3 && (words[2] == "on" || words[2] == "off")) {
        mManager.setServiceSilent(service, words[2] == "on");
        return sim_common::CommandDone(reply, "service-silent " + words[1] + " " + words[2]);
    }
    if (verb == "service-exit" && (argc == 3 || (argc == 5 && words[3] == "after"))) {
        int exitCode;
        int ms;
        if (!ParseInt(words[2], &exitCode))
            return sim_common::RefuseCommand(reply, "service-exit: bad exit code " + words[2]);
        if (argc == 5) {
            if (!ParseInt(words[4], &ms, 0))
                return sim_common::RefuseCommand(reply, "service-exit: bad milliseconds");
            mManager.exitAfterStart(service, exitCode, std::chrono::milliseconds(ms));
            return sim_common::CommandDone(reply, "service " + words[1] + " exits " + words[4] +
                                                          " ms after its next start");
        }
        int result = mManager.exitService(service, exitCode);
        if (result == -ESRCH)
            return sim_common::RefuseCommand(reply,
                                             "service-exit: service " + words[1] + " does not run");
        if (result != 0)
            return sim_common::RefuseCommand(reply,
                                             std::string("service-exit: ") + strerror(-result));
        return sim_common::CommandDone(reply, "service " + words[1] + " exited");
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
                return sim_common::RefuseCommand(reply, "send-status: bad exit code " + words[3]);
            }
        } else if (words[2] == "error" && argc == 4) {
            if (!ParseInt(words[3], &error, 0, 127))
                return sim_common::RefuseCommand(reply, "send-status: bad error");
        } else {
            return sim_common::RefuseCommand(
                    reply, "send-status: expected started, stopped [CODE] or error E");
        }
        int result = mManager.sendStatus(service, error, status, exitCode);
        if (result != 0)
            return sim_common::RefuseCommand(reply,
                                             std::string("send-status: ") + strerror(-result));
        return sim_common::CommandDone(reply, "status sent");
    }
    *handled = false;
    return false;
}

}  // namespace nimbo_sim
