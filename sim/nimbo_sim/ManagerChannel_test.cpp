// The manager channel (6) of the simulator, spoken to through the channel library.

#include "nimbo_sim/ManagerChannel.h"

#include <android-base/file.h>
#include <android/log.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>

#include <mutex>
#include <string>
#include <vector>

#include "nimbo/Comm.h"
#include "nimbo_sim/ManagerFaults.h"
#include "nimbo_sim/ServiceRunner.h"
#include "nimbo_sim/Simulator.h"
#include "nimbomanager.pb.h"
#include "testing/LogCapture.h"
#include "testing/TempDeviceRoot.h"
#include "testing/WaitFor.h"

namespace nimbo_sim {

using namespace std::chrono_literals;
namespace {

using namespace NimboManagerService;
using testing_support::WaitFor;

// What the phone side has received on the manager channel, in order.
struct PhoneInbox {
    struct Entry {
        int handlerId;
        std::string payload;
    };
    std::mutex lock;
    std::vector<Entry> entries;

    void add(const nimbo::Message& m) {
        std::lock_guard<std::mutex> guard(lock);
        entries.push_back({m.getHandlerId(), std::string(static_cast<const char*>(m.getPayload()),
                                                         m.getPayloadSize())});
    }
    size_t size() {
        std::lock_guard<std::mutex> guard(lock);
        return entries.size();
    }
    Entry at(size_t i) {
        std::lock_guard<std::mutex> guard(lock);
        return entries.at(i);
    }
    // Waits for entry |i| and returns it; an entry with handler id -1 when none came.
    Entry waitAt(size_t i) {
        if (!WaitFor([&] { return size() > i; })) return {-1, ""};
        return at(i);
    }
};

// A phone end of channel 6 through the real channel library.
class Phone {
  public:
    Phone() : mComm(nimbo::Comm::Create(0)) {
        mComm->registerHandler(ManagerChannel::kStatusHandler, &mStatus);
        mComm->registerHandler(ManagerChannel::kHeartbeatHandler, &mEcho);
        mComm->registerHandler(ManagerChannel::kPushFileHandler, &mPushed);
        mComm->registerHandler(ManagerChannel::kDeleteFileHandler, &mDeleted);
    }
    int open() {
        // Nothing here answers late: the limit only bounds a hang, and stays clear of a loaded
        // machine's scheduling delays (the manager's own 100 ms is not under test here).
        int result = mComm->open(ManagerChannel::kChannelId, 5000);
        return result != 0 ? result : mComm->startReceiving();
    }
    int send(int handlerId, const std::string& payload) {
        return mComm->send(handlerId, payload.data(), payload.size(), nullptr, -1);
    }
    int start(int service, bool dynamic) {
        StartServiceRequest request;
        request.set_service(static_cast<Service>(service));
        request.set_dynamic_service(dynamic);
        return send(ManagerChannel::kStartHandler, request.SerializeAsString());
    }
    int stop(int service) {
        StopServiceRequest request;
        request.set_service(static_cast<Service>(service));
        return send(ManagerChannel::kStopHandler, request.SerializeAsString());
    }
    int heartbeat() { return mComm->send(ManagerChannel::kHeartbeatHandler, nullptr, -1); }
    // The next message received, decoded; false when none came or it did not parse.
    bool nextStatus(ServiceStatusResponse* status) {
        PhoneInbox::Entry entry = inbox.waitAt(mRead++);
        EXPECT_EQ(entry.handlerId, ManagerChannel::kStatusHandler);
        return entry.handlerId == ManagerChannel::kStatusHandler &&
               status->ParseFromString(entry.payload);
    }
    // The next message received, under |handlerId|, decoded.
    template <typename Response>
    bool next(int handlerId, Response* response) {
        PhoneInbox::Entry entry = inbox.waitAt(mRead++);
        EXPECT_EQ(entry.handlerId, handlerId);
        return entry.handlerId == handlerId && response->ParseFromString(entry.payload);
    }
    // The next message received must be a heartbeat echo.
    bool nextEcho() {
        PhoneInbox::Entry entry = inbox.waitAt(mRead++);
        return entry.handlerId == ManagerChannel::kHeartbeatHandler && entry.payload.empty();
    }
    nimbo::Comm& comm() { return *mComm; }

    PhoneInbox inbox;

  private:
    nimbo::FunctionHandler mStatus{[this](const nimbo::Message& m) { inbox.add(m); }};
    nimbo::FunctionHandler mEcho{[this](const nimbo::Message& m) { inbox.add(m); }};
    nimbo::FunctionHandler mPushed{[this](const nimbo::Message& m) { inbox.add(m); }};
    nimbo::FunctionHandler mDeleted{[this](const nimbo::Message& m) { inbox.add(m); }};
    std::unique_ptr<nimbo::Comm> mComm;
    size_t mRead = 0;
};

class ManagerChannelTest : public ::testing::Test {
  protected:
    void SetUp() override {
        sim.chip().setTransitionTime(0ms);
        ASSERT_EQ(sim.start(), 0);
        sim.chip().forceState(Chip::ACTIVE);
        ASSERT_EQ(phone.open(), 0);
    }
    ManagerChannel& manager() { return sim.manager(); }

    testing_support::ScopedLogCapture logs;
    testing_support::TempDeviceRoot root;
    Simulator sim;
    Phone phone;
};

void ExpectStatus(const ServiceStatusResponse& status, int service, int error, int state,
                  std::optional<int> exitCode = std::nullopt) {
    EXPECT_EQ(status.service(), service);
    EXPECT_TRUE(status.has_error());
    EXPECT_EQ(status.error(), error);
    EXPECT_EQ(status.has_status(), error == 0);
    EXPECT_EQ(status.status(), state);
    EXPECT_EQ(status.has_exit_code(), exitCode.has_value());
    if (exitCode) {
        EXPECT_EQ(status.exit_code(), *exitCode);
    }
}

TEST_F(ManagerChannelTest, StartAndStopAnswerWithStatusesAndRecordTheDynamicFlag) {
    EXPECT_EQ(sim.services().lastDynamicService(5), std::nullopt);
    ServiceStatusResponse status;

    ASSERT_EQ(phone.start(5, true), 0);
    ASSERT_TRUE(phone.nextStatus(&status));
    ExpectStatus(status, 5, NO_ERROR, STARTED);
    EXPECT_EQ(status.SerializeAsString(), std::string("\x08\x05\x10\x00\x18\x01", 6));
    EXPECT_EQ(sim.services().lastDynamicService(5), true);

    ASSERT_EQ(phone.start(10004, false), 0);
    ASSERT_TRUE(phone.nextStatus(&status));
    ExpectStatus(status, 10004, NO_ERROR, STARTED);
    EXPECT_EQ(sim.services().lastDynamicService(10004), false);
    EXPECT_EQ(sim.services().running(), (std::vector<int>{5, 10004}));

    // A second start of a running service.
    ASSERT_EQ(phone.start(5, false), 0);
    ASSERT_TRUE(phone.nextStatus(&status));
    ExpectStatus(status, 5, SERVICE_ALREADY_STARTED, UNKNOWN);
    EXPECT_EQ(sim.services().lastDynamicService(5), false);

    ASSERT_EQ(phone.stop(5), 0);
    ASSERT_TRUE(phone.nextStatus(&status));
    ExpectStatus(status, 5, NO_ERROR, STOPPED, 0);
    ASSERT_EQ(phone.stop(5), 0);
    ASSERT_TRUE(phone.nextStatus(&status));
    ExpectStatus(status, 5, SERVICE_NOT_STARTED, UNKNOWN);

    EXPECT_EQ(sim.services().running(), (std::vector<int>{10004}));
    ServiceRecord record = sim.services().records().at(5);
    EXPECT_FALSE(record.running);
    EXPECT_EQ(record.startRequests, 2);
    EXPECT_EQ(record.stopRequests, 2);
    std::string text;
    ASSERT_TRUE(sim.control({"services"}, &text));
    EXPECT_EQ(text,
              "service 5: stopped dynamic=false starts=2 stops=2\n"
              "service 10004: running dynamic=false starts=1 stops=0\n");
}

TEST_F(ManagerChannelTest, StatusComesAfterTheDelay) {
    manager().setStatusDelay(150ms);
    const auto sent = std::chrono::steady_clock::now();
    ASSERT_EQ(phone.start(3, false), 0);
    ASSERT_EQ(phone.stop(3), 0);
    ServiceStatusResponse status;
    ASSERT_TRUE(phone.nextStatus(&status));
    EXPECT_GE(std::chrono::steady_clock::now() - sent, 150ms);
    ExpectStatus(status, 3, NO_ERROR, STARTED);
    // Requests are handled in order, each when its time comes.
    ASSERT_TRUE(phone.nextStatus(&status));
    ExpectStatus(status, 3, NO_ERROR, STOPPED, 0);
    EXPECT_EQ(manager().pendingActions(), 0);
}

TEST_F(ManagerChannelTest, HeartbeatsAreEchoedUnlessSilent) {
    ASSERT_EQ(phone.heartbeat(), 0);
    ASSERT_TRUE(phone.nextEcho());

    sim.managerFaults().setHeartbeatSilent(true);
    ASSERT_EQ(phone.heartbeat(), 0);
    // Messages are handled in order: the stop's answer comes first when the echo is missing.
    ASSERT_EQ(phone.stop(1), 0);
    ServiceStatusResponse status;
    ASSERT_TRUE(phone.nextStatus(&status));
    ExpectStatus(status, 1, SERVICE_NOT_STARTED, UNKNOWN);
    EXPECT_EQ(manager().heartbeats(), 2);

    sim.managerFaults().clear();
    ASSERT_EQ(phone.heartbeat(), 0);
    ASSERT_TRUE(phone.nextEcho());
}

TEST_F(ManagerChannelTest, InjectedServiceFaults) {
    ServiceStatusResponse status;

    // A service that fails to start, until the fault is lifted.
    sim.managerFaults().failStarts(2, NIMBO_FATAL);
    ASSERT_EQ(phone.start(2, false), 0);
    ASSERT_TRUE(phone.nextStatus(&status));
    ExpectStatus(status, 2, NIMBO_FATAL, UNKNOWN);
    EXPECT_TRUE(sim.services().running().empty());
    sim.managerFaults().failStarts(2, 0);
    ASSERT_EQ(phone.start(2, false), 0);
    ASSERT_TRUE(phone.nextStatus(&status));
    ExpectStatus(status, 2, NO_ERROR, STARTED);

    // A service that never answers: the request is seen, nothing changes.
    sim.managerFaults().setServiceSilent(7, true);
    ASSERT_EQ(phone.start(7, true), 0);
    ASSERT_EQ(phone.heartbeat(), 0);
    ASSERT_TRUE(phone.nextEcho());
    EXPECT_EQ(sim.services().records().at(7).startRequests, 1);
    EXPECT_EQ(sim.services().lastDynamicService(7), true);
    EXPECT_FALSE(sim.services().records().at(7).running);

    // A running service exits on its own.
    EXPECT_EQ(manager().exitService(2, -3), 0);
    ASSERT_TRUE(phone.nextStatus(&status));
    ExpectStatus(status, 2, NO_ERROR, STOPPED, -3);
    EXPECT_EQ(manager().exitService(2, 1), -ESRCH);

    // ... or some time after its next start, once.
    sim.managerFaults().exitAfterStart(100, 42, 20ms);
    ASSERT_EQ(phone.start(100, false), 0);
    ASSERT_TRUE(phone.nextStatus(&status));
    ExpectStatus(status, 100, NO_ERROR, STARTED);
    ASSERT_TRUE(phone.nextStatus(&status));
    ExpectStatus(status, 100, NO_ERROR, STOPPED, 42);
    ASSERT_EQ(phone.start(100, false), 0);
    ASSERT_TRUE(phone.nextStatus(&status));
    ExpectStatus(status, 100, NO_ERROR, STARTED);
    EXPECT_EQ(sim.services().running(), (std::vector<int>{100}));
    EXPECT_EQ(manager().pendingActions(), 0);
}

TEST_F(ManagerChannelTest, UnpromptedStatusesForUnknownServicesAndGarbage) {
    // Service 9 lies outside the enumeration: the phone reads service 1 and keeps the value
    // among the unknown fields.
    ASSERT_EQ(manager().sendStatus(9, 0, STARTED), 0);
    ASSERT_EQ(manager().sendStatus(6, 15, STARTED), 0);
    ASSERT_EQ(manager().sendStatus(104, 0, STOPPED, 8), 0);
    ASSERT_EQ(manager().sendUnparsableStatus(), 0);

    ServiceStatusResponse status;
    ASSERT_TRUE(phone.nextStatus(&status));
    EXPECT_FALSE(status.has_service());
    EXPECT_EQ(status.service(), SERVICE_1);
    EXPECT_EQ(status.status(), STARTED);
    EXPECT_FALSE(status.unknown_fields().empty());
    ASSERT_TRUE(phone.nextStatus(&status));
    EXPECT_FALSE(status.has_error());
    EXPECT_EQ(status.error(), NO_ERROR);
    EXPECT_FALSE(status.has_status());
    ASSERT_TRUE(phone.nextStatus(&status));
    ExpectStatus(status, 104, NO_ERROR, STOPPED, 8);
    PhoneInbox::Entry garbage = phone.inbox.waitAt(3);
    EXPECT_EQ(garbage.handlerId, ManagerChannel::kStatusHandler);
    EXPECT_FALSE(status.ParseFromString(garbage.payload));

    // Nobody to send to.
    phone.comm().close();
    ASSERT_TRUE(WaitFor([&] { return manager().sendStatus(1, 0, STARTED) == -ENOTCONN; }));
}

TEST_F(ManagerChannelTest, BadRequestsAreCountedAndUnanswered) {
    ASSERT_EQ(phone.send(ManagerChannel::kStartHandler, "\x08"), 0);
    ASSERT_EQ(phone.send(ManagerChannel::kStopHandler, "\x12\x05"), 0);  // field 2 cut short
    ASSERT_EQ(phone.send(9, "x"), 0);
    ASSERT_EQ(phone.send(ManagerChannel::kPushFileHandler, "\x08"), 0);
    ASSERT_EQ(phone.heartbeat(), 0);
    ASSERT_TRUE(phone.nextEcho());
    EXPECT_EQ(manager().badRequests(), 4);
    EXPECT_TRUE(sim.services().records().empty());
    EXPECT_TRUE(logs.contains(ANDROID_LOG_ERROR, "nimbo_sim",
                              "manager: request for handler 1 does not parse"));
}

TEST_F(ManagerChannelTest, FilesArePushedAndDeleted) {
    android::base::unique_fd fd(memfd_create("file", MFD_CLOEXEC));
    ASSERT_TRUE(android::base::WriteStringToFd("hello world", fd));
    auto push = [&](const std::string& path, uint64_t size, bool withBuffer) {
        PushFileRequest request;
        request.set_service(SERVICE_2);
        request.set_param(0);
        request.set_size(size);
        request.set_path(path);
        std::string bytes = request.SerializeAsString();
        auto buffer = nimbo::HardwareBuffer::Create(fd, 11, 0);
        return phone.comm().send(ManagerChannel::kPushFileHandler, bytes.data(), bytes.size(),
                                 withBuffer ? buffer.get() : nullptr, -1);
    };
    auto remove = [&](const std::string& path) {
        DeleteFileRequest request;
        request.set_service(SERVICE_2);
        request.set_path(path);
        return phone.send(ManagerChannel::kDeleteFileHandler, request.SerializeAsString());
    };
    PushFileResponse pushed;
    DeleteFileResponse deleted;

    ASSERT_EQ(push("/data/a.txt", 5, true), 0);
    ASSERT_TRUE(phone.next(ManagerChannel::kPushFileHandler, &pushed));
    EXPECT_EQ(pushed.service(), SERVICE_2);
    EXPECT_EQ(pushed.error(), NO_ERROR);
    EXPECT_EQ(pushed.path(), "/data/a.txt");
    ASSERT_EQ(push("/data/dir/b", 11, true), 0);
    ASSERT_TRUE(phone.next(ManagerChannel::kPushFileHandler, &pushed));
    EXPECT_EQ(sim.chipFiles().contents(),
              (std::map<std::string, std::string>{{"/data/a.txt", "hello"},
                                                  {"/data/dir/b", "hello world"}}));

    // Larger than the buffer, or no buffer at all.
    ASSERT_EQ(push("/data/c", 12, true), 0);
    ASSERT_TRUE(phone.next(ManagerChannel::kPushFileHandler, &pushed));
    EXPECT_EQ(pushed.error(), PUSH_FILE_FAILED);
    ASSERT_EQ(push("/data/c", 1, false), 0);
    ASSERT_TRUE(phone.next(ManagerChannel::kPushFileHandler, &pushed));
    EXPECT_EQ(pushed.error(), PUSH_FILE_FAILED);

    // A folder takes the files below it; "/data/d" is not a folder of "/data/dir/b".
    ASSERT_EQ(remove("/data/d"), 0);
    ASSERT_TRUE(phone.next(ManagerChannel::kDeleteFileHandler, &deleted));
    EXPECT_EQ(deleted.error(), DELETE_PATH_FAILED);
    EXPECT_EQ(deleted.path(), "/data/d");
    ASSERT_EQ(remove("/data/dir"), 0);
    ASSERT_TRUE(phone.next(ManagerChannel::kDeleteFileHandler, &deleted));
    EXPECT_EQ(deleted.error(), NO_ERROR);
    EXPECT_EQ(sim.chipFiles().contents().count("/data/dir/b"), 0u);

    // Faults: an error, another path, no answer.
    sim.managerFaults().injectFileFault({FileFault::kError, 3}, 1);
    sim.managerFaults().injectFileFault({FileFault::kStalePath, 0}, 1);
    sim.managerFaults().injectFileFault({FileFault::kSilent, 0}, 1);
    ASSERT_EQ(remove("/data/a.txt"), 0);
    ASSERT_TRUE(phone.next(ManagerChannel::kDeleteFileHandler, &deleted));
    EXPECT_EQ(deleted.error(), 3);
    ASSERT_EQ(push("/data/e", 2, true), 0);
    ASSERT_TRUE(phone.next(ManagerChannel::kPushFileHandler, &pushed));
    EXPECT_EQ(pushed.error(), NO_ERROR);
    EXPECT_NE(pushed.path(), "/data/e");
    ASSERT_EQ(remove("/data/e"), 0);
    ASSERT_EQ(phone.heartbeat(), 0);
    ASSERT_TRUE(phone.nextEcho());
    std::string text;
    ASSERT_TRUE(sim.control({"files"}, &text));
    EXPECT_EQ(text, "/data/a.txt 5\n/data/e 2\n");

    // A late answer: the file is there at once, the answer comes later.
    sim.managerFaults().injectFileFault({FileFault::kLate, 0, 100ms}, 1);
    const auto sent = std::chrono::steady_clock::now();
    ASSERT_EQ(push("/data/late", 2, true), 0);
    EXPECT_TRUE(WaitFor([&] { return sim.chipFiles().contents().count("/data/late") == 1; }));
    ASSERT_TRUE(phone.next(ManagerChannel::kPushFileHandler, &pushed));
    EXPECT_GE(std::chrono::steady_clock::now() - sent, 100ms);
    EXPECT_EQ(pushed.path(), "/data/late");
    ASSERT_TRUE(sim.control({"file-get", "/data/late", root.path() + "/late.out"}, &text));
    std::string copied;
    ASSERT_TRUE(android::base::ReadFileToString(root.path() + "/late.out", &copied));
    EXPECT_EQ(copied, sim.chipFiles().contents()["/data/late"]);
    EXPECT_FALSE(sim.control({"file-get", "/none", root.path() + "/none.out"}, &text));

    // The chip's files go with the power.
    sim.chip().forceState(Chip::OFF);
    EXPECT_TRUE(sim.chipFiles().contents().empty());
}

TEST_F(ManagerChannelTest, ServicesSurviveSuspendButNotPowerOff) {
    ServiceStatusResponse status;
    ASSERT_EQ(phone.start(4, false), 0);
    ASSERT_TRUE(phone.nextStatus(&status));

    sim.chip().forceState(Chip::SUSPEND);
    ASSERT_TRUE(WaitFor([&] { return !phone.comm().isConnected(); }));
    EXPECT_EQ(sim.services().running(), (std::vector<int>{4}));
    EXPECT_EQ(phone.open(), -ENODEV);

    // Through the driver, as the power controller does it.
    ASSERT_EQ(sim.chip().setState(Chip::ACTIVE), 0);
    ASSERT_EQ(phone.open(), 0);
    ASSERT_EQ(phone.start(4, false), 0);
    ASSERT_TRUE(phone.nextStatus(&status));
    ExpectStatus(status, 4, SERVICE_ALREADY_STARTED, UNKNOWN);

    // A request still waiting when the chip powers off is dropped with the services.
    manager().setStatusDelay(30s);
    ASSERT_EQ(phone.start(5, false), 0);
    ASSERT_TRUE(WaitFor([&] { return manager().pendingActions() == 1; }));
    ASSERT_EQ(sim.chip().setState(Chip::OFF), 0);
    EXPECT_TRUE(sim.services().running().empty());
    EXPECT_EQ(manager().pendingActions(), 0);
    EXPECT_FALSE(sim.services().records().at(4).running);

    manager().setStatusDelay(0ms);
    sim.chip().forceState(Chip::ACTIVE);
    phone.comm().close();
    ASSERT_EQ(phone.open(), 0);
    ASSERT_EQ(phone.stop(4), 0);
    ASSERT_TRUE(phone.nextStatus(&status));
    ExpectStatus(status, 4, SERVICE_NOT_STARTED, UNKNOWN);
}

TEST_F(ManagerChannelTest, ControlCommands) {
    struct Case {
        std::vector<std::string> words;
        bool ok;
    };
    const Case cases[] = {
            {{"set", "status-delay-ms", "0"}, true},
            {{"set", "status-delay-ms", "soon"}, false},
            {{"services"}, true},
            {{"services", "5"}, false},
            {{"service-fail", "5", "9"}, true},
            {{"service-fail", "5", "15"}, false},
            {{"service-fail", "-5", "1"}, false},
            {{"service-fail", "5"}, false},
            {{"service-silent", "6", "on"}, true},
            {{"service-silent", "6", "maybe"}, false},
            {{"service-exit", "7", "3", "after", "10"}, true},
            {{"service-exit", "7", "3"}, false},  // does not run
            {{"service-exit", "7", "x"}, false},
            {{"service-exit", "7", "3", "later", "10"}, false},
            {{"send-status", "9", "started"}, true},
            {{"send-status", "-1", "stopped", "4"}, true},
            {{"send-status", "1", "error", "15"}, true},
            {{"send-status", "1", "error", "128"}, false},
            {{"send-status", "1", "running"}, false},
            {{"send-garbage"}, true},
            {{"heartbeat-silent", "on"}, true},
            {{"heartbeat-silent", "yes"}, false},
            {{"files"}, true},
            {{"file-fault", "error", "11", "2"}, true},
            {{"file-fault", "error", "0"}, false},
            {{"file-fault", "stale-path"}, true},
            {{"file-fault", "slow"}, false},
            {{"file-fault", "late", "50", "2"}, true},
            {{"file-fault", "late", "0"}, false},
            {{"update"}, true},
            {{"update-fail", "EIO"}, true},
            {{"update-fail", "x"}, false},
    };
    for (const Case& c : cases) {
        std::string reply;
        EXPECT_EQ(sim.control(c.words, &reply), c.ok)
                << ::testing::PrintToString(c.words) << ": " << reply;
    }
    std::string status;
    ASSERT_TRUE(sim.control({"status"}, &status));
    EXPECT_NE(status.find("fault: service 5 fails to start with error 9\n"), std::string::npos)
            << status;
    EXPECT_NE(status.find("fault: service 6 is silent\n"), std::string::npos);
    EXPECT_NE(status.find("heartbeats: 0 (silent)\n"), std::string::npos);
    ASSERT_TRUE(sim.control({"clear-faults"}, &status));
    ASSERT_TRUE(sim.control({"status"}, &status));
    EXPECT_EQ(status.find("fault:"), std::string::npos) << status;

    ServiceStatusResponse sent;
    ASSERT_TRUE(phone.nextStatus(&sent));
    EXPECT_EQ(sent.service(), SERVICE_1);
    ASSERT_TRUE(phone.nextStatus(&sent));
    EXPECT_EQ(sent.exit_code(), 4);
}

// Runs "nimbo_sim ctl ..."; returns its exit status and stdout.
int Ctl(const std::vector<std::string>& words, std::string* out) {
    std::string command = BIN_DIR "/nimbo_sim ctl";
    for (const std::string& w : words) command += " " + w;
    FILE* pipe = popen((command + " 2>/dev/null").c_str(), "r");
    if (pipe == nullptr) return -1;
    out->clear();
    char chunk[256];
    size_t n;
    while ((n = fread(chunk, 1, sizeof(chunk), pipe)) > 0) out->append(chunk, n);
    int status = pclose(pipe);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// The nimbo_sim program, ended with SIGTERM when the test is over.
class SimProcess {
  public:
    explicit SimProcess(const std::vector<const char*>& args) {
        mPid = fork();
        if (mPid == 0) {
            int null = open("/dev/null", O_WRONLY);
            dup2(null, 2);
            std::vector<char*> argv = {const_cast<char*>("nimbo_sim")};
            for (const char* arg : args) argv.push_back(const_cast<char*>(arg));
            argv.push_back(nullptr);
            execv(BIN_DIR "/nimbo_sim", argv.data());
            _exit(127);
        }
    }
    // The program's exit status after SIGTERM, or -1.
    int terminate() {
        if (mPid <= 0) return -1;
        kill(mPid, SIGTERM);
        int status = 0;
        pid_t waited = waitpid(mPid, &status, 0);
        mPid = -1;
        return waited > 0 && WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
    ~SimProcess() { terminate(); }

  private:
    pid_t mPid;
};

TEST(NimboSimProgramManagerTest, ControlRoundTrip) {
    testing_support::TempDeviceRoot root;
    SimProcess sim({"--transition-ms", "0", "--status-delay-ms", "5"});
    std::string out;
    ASSERT_TRUE(WaitFor([&] { return Ctl({"state", "active"}, &out) == 0; }));

    Phone phone;
    ASSERT_EQ(phone.open(), 0);
    ASSERT_EQ(Ctl({"service-exit", "101", "6", "after", "0"}, &out), 0);
    ASSERT_EQ(phone.start(101, true), 0);
    ServiceStatusResponse status;
    ASSERT_TRUE(phone.nextStatus(&status));
    ExpectStatus(status, 101, NO_ERROR, STARTED);
    ASSERT_TRUE(phone.nextStatus(&status));
    ExpectStatus(status, 101, NO_ERROR, STOPPED, 6);

    ASSERT_EQ(phone.start(3, false), 0);
    ASSERT_TRUE(phone.nextStatus(&status));
    EXPECT_EQ(Ctl({"services"}, &out), 0);
    EXPECT_EQ(out,
              "service 3: running dynamic=false starts=1 stops=0\n"
              "service 101: stopped dynamic=true starts=1 stops=0\n");
    EXPECT_EQ(Ctl({"service-exit", "3", "2"}, &out), 0);
    ASSERT_TRUE(phone.nextStatus(&status));
    ExpectStatus(status, 3, NO_ERROR, STOPPED, 2);
    EXPECT_EQ(Ctl({"service-exit", "3", "2"}, &out), 1);

    EXPECT_EQ(Ctl({"heartbeat-silent", "on"}, &out), 0);
    EXPECT_EQ(Ctl({"send-garbage"}, &out), 0);
    ASSERT_EQ(phone.heartbeat(), 0);
    PhoneInbox::Entry garbage = phone.inbox.waitAt(4);
    EXPECT_EQ(garbage.handlerId, ManagerChannel::kStatusHandler);
    EXPECT_EQ(garbage.payload, "\x08");
    EXPECT_TRUE(WaitFor([&] {
        return Ctl({"status"}, &out) == 0 &&
               out.find("heartbeats: 1 (silent)\n") != std::string::npos;
    })) << out;
    EXPECT_EQ(phone.inbox.size(), 5u);  // no echo

    EXPECT_EQ(sim.terminate(), 0);
}

}  // namespace
}  // namespace nimbo_sim
