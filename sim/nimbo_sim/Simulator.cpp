#define LOG_TAG "nimbo_sim"

#include "nimbo_sim/Simulator.h"

#include <android-base/logging.h>
#include <errno.h>
#include <string.h>
#include <sys/socket.h>

#include "kdev/HostDriver.h"
#include "nimbo/HostWire.h"
#include "platform/DevicePath.h"
#include "sim_common/ControlSocket.h"

namespace nimbo_sim {

using namespace std::chrono_literals;

using android::base::unique_fd;
using kdev::driver::ReceiveRequest;
using kdev::driver::SendReply;

namespace {

constexpr unsigned long kReadState = 0x80085401;
constexpr unsigned long kSetState = 0x40045402;
constexpr unsigned long kWaitState = 0x40045403;
constexpr unsigned long kReadFwVersion = 0x80185409;

}  // namespace

Simulator::Simulator()
    : mSysCtrl(mChip),
      mManager(mServices, mChipFiles, mManagerFaults),
      mUpdateBuffer(mChip),
      mThermal([this] {
          ThermalModel::Load load;
          load.active = mChip.state() == Chip::ACTIVE;
          load.clockMode = mChip.clockMode();
          load.services = static_cast<int>(mServices.running().size());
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
    // Services and files live in the chip's memory: they survive suspend, not a power-off.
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
    if (openDelay > 0ms && !ChannelLink(fd, channelId).waitWhileOpen(openDelay)) return;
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

}  // namespace nimbo_sim
