// File push and path deletion against the simulator's chip file system.

#include <android/log.h>
#include <gtest/gtest.h>
#include <testing/WaitFor.h>

#include <chrono>
#include <map>

#include "FileTestSupport.h"
#include "ManagerTestSupport.h"

using namespace std::chrono_literals;

namespace android {
namespace NimboManager {
namespace {

using nimbo_sim::Chip;
using nimbo_sim::FileFault;
using std::chrono::milliseconds;
using testing_support::WaitFor;

class ManagerFilesTest : public ManagerWithChipTest {
  protected:
    ManagerResult push(const std::vector<FileTransferRequest>& requests, int service = 5) {
        return call(manager->pushFile(service, requests));
    }
    ManagerResult remove(const std::string& path, int service = 5) {
        return call(manager->deletePath(service, path));
    }
    std::map<std::string, std::string> files() { return sim.chipFiles().contents(); }
};

TEST_F(ManagerFilesTest, PushesEveryFileAndPutsTheChipBackToSleep) {
    startUp();
    base::unique_fd a = NewBuffer("first file");
    // The file is the first |size| bytes of a larger buffer.
    base::unique_fd b = NewBuffer(std::string("second\0file", 11) + "tail");
    const int setStates = sim.chip().setStateCount();
    EXPECT_EQ(push({FileRequest("/data/a", a.get(), 10, -1),
                    FileRequest("/data/dir/b", b.get(), 11)}),
              ManagerResult::OK);
    EXPECT_EQ(files(), (std::map<std::string, std::string>{
                               {"/data/a", "first file"},
                               {"/data/dir/b", std::string("second\0file", 11)}}));
    EXPECT_TRUE(logged(ANDROID_LOG_DEBUG, "pushFile: Push file size 10 to Nimbo"));
    EXPECT_TRUE(logged(ANDROID_LOG_DEBUG, "pushFile: Push file size 11 to Nimbo"));
    EXPECT_EQ(manager->getNimboState(), ManagerServer::SUSPEND);
    EXPECT_EQ(sim.chip().state(), Chip::SUSPEND);
    EXPECT_EQ(sim.chip().setStateCount(), setStates + 2);  // one resume, one suspend
    // The daemon kept no share of the buffers: every ION handle was given back.
    EXPECT_EQ(sim.ion().handlesHeld(), 0);
}

TEST_F(ManagerFilesTest, EmptyListOnlyResumesAndRestores) {
    startUp();
    const int setStates = sim.chip().setStateCount();
    EXPECT_EQ(push({}), ManagerResult::OK);
    EXPECT_EQ(sim.chip().setStateCount(), setStates + 2);
    EXPECT_EQ(sim.chip().state(), Chip::SUSPEND);
    EXPECT_TRUE(files().empty());
}

TEST_F(ManagerFilesTest, BadFileFailsTheCallAfterTheFilesBeforeIt) {
    startUp();
    base::unique_fd good = NewBuffer("ok");
    struct Case {
        const char* name;
        int fd;
        uint64_t size;
    };
    for (const Case& c : {Case{"no descriptor", -1, 2}, Case{"size 0", good.get(), 0}}) {
        SCOPED_TRACE(c.name);
        logs.clear();
        sim.managerFaults().clear();
        EXPECT_EQ(push({FileRequest("/first", good.get(), 2), FileRequest("/bad", c.fd, c.size),
                        FileRequest("/after", good.get(), 2)}),
                  ManagerResult::PUSH_FILE_FAILED);
        EXPECT_TRUE(logged(ANDROID_LOG_ERROR, "pushFile: Bad file."));
        EXPECT_TRUE(
                logged(ANDROID_LOG_ERROR, "pushFile: Failed due to push file error, returning 14"));
        EXPECT_EQ(files(), (std::map<std::string, std::string>{{"/first", "ok"}}));
        EXPECT_EQ(sim.chip().state(), Chip::SUSPEND);
        ASSERT_EQ(remove("/first"), ManagerResult::OK);
    }
}

// Whatever goes wrong with one file, the client sees 14; the log tells the causes apart.
TEST_F(ManagerFilesTest, ChipErrorsAndMissingAnswersFailThePush) {
    startUp();
    base::unique_fd buffer = NewBuffer("content");
    struct Case {
        FileFault fault;
        const char* line;  // the manager's line naming the cause
        const char* handlerLine;
    };
    const Case cases[] = {
            {{FileFault::kError, 11},
             "pushFile: Failed to push file: -11",
             "pushFileResponseHandler: Failed to add file /f : 11"},
            {{FileFault::kSilent}, "pushFile: Failed to push file: -20", nullptr},
            {{FileFault::kStalePath},
             "pushFile: Failed to push file: -20",
             "pushFileResponseHandler: response obsolete /f.stale"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        logs.clear();
        sim.managerFaults().injectFileFault(c.fault, 1);
        const auto start = std::chrono::steady_clock::now();
        EXPECT_EQ(push({FileRequest("/f", buffer.get(), 7)}), ManagerResult::PUSH_FILE_FAILED);
        if (c.fault.kind != FileFault::kError) {
            // Only the deadline ended the wait.
            EXPECT_GE(std::chrono::steady_clock::now() - start, milliseconds(200));
        }
        EXPECT_TRUE(logged(ANDROID_LOG_ERROR, c.line)) << logs.dump();
        if (c.handlerLine != nullptr) {
            EXPECT_TRUE(logged(ANDROID_LOG_ERROR, c.handlerLine));
        }
        EXPECT_EQ(sim.chip().state(), Chip::SUSPEND);
    }
}

TEST_F(ManagerFilesTest, AnswerAfterTheDeadlineCompletesNothing) {
    startUp();
    // A running service keeps the chip active, so the late answer finds the channel open.
    sp<RecordingCallback> callback = new RecordingCallback();
    ASSERT_EQ(call(manager->startService(5, callback)), ManagerResult::OK);
    base::unique_fd buffer = NewBuffer("abc");
    // /a is answered at 300 ms, after its deadline. /b is sent at about 200 ms and answered once
    // /a's answer has come, well before its own deadline at about 400 ms.
    sim.managerFaults().injectFileFault({FileFault::kLate, 0, milliseconds(300)}, 1);
    setHook([&](nimbo_sim::ChannelMessage& message) {
        NimboManagerService::PushFileRequest request;
        if (message.handlerId == nimbo_sim::ManagerChannel::kPushFileHandler &&
            request.ParseFromArray(message.payload.data(), message.payload.size()) &&
            request.path() == "/b") {
            logs.waitFor(ANDROID_LOG_ERROR, "NimboManagerServer",
                         "pushFileResponseHandler: response obsolete /a", milliseconds(150));
        }
    });
    EXPECT_EQ(push({FileRequest("/a", buffer.get(), 3)}), ManagerResult::PUSH_FILE_FAILED);
    EXPECT_TRUE(logged(ANDROID_LOG_ERROR, "pushFile: Failed to push file: -20"));
    EXPECT_EQ(push({FileRequest("/b", buffer.get(), 3)}), ManagerResult::OK);
    // /a's answer came while /b waited, and did not complete it.
    EXPECT_TRUE(logged(ANDROID_LOG_ERROR, "pushFileResponseHandler: response obsolete /a"));
    EXPECT_EQ(files().size(), 2u);
}

TEST_F(ManagerFilesTest, DeletionResults) {
    startUp();
    base::unique_fd buffer = NewBuffer("x");
    ASSERT_EQ(
            push({FileRequest("/dir/one", buffer.get(), 1),
                  FileRequest("/dir/two", buffer.get(), 1), FileRequest("/keep", buffer.get(), 1)}),
            ManagerResult::OK);

    EXPECT_EQ(remove("/dir"), ManagerResult::OK);
    EXPECT_TRUE(logged(ANDROID_LOG_DEBUG, "deletePath: Deleting /dir on Nimbo."));
    EXPECT_EQ(files().count("/keep"), 1u);
    EXPECT_EQ(files().size(), 1u);

    // The chip's errors reach the client as DELETE_PATH_FAILED, whatever their number: its 12
    // (nothing there) would read NIMBO_FATAL, its 4 SERVICE_ALREADY_STARTED.
    for (int chipError : {12, 4, 3}) {
        if (chipError != 12) sim.managerFaults().injectFileFault({FileFault::kError, chipError}, 1);
        EXPECT_EQ(remove(chipError == 12 ? "/nothing" : "/keep"), ManagerResult::DELETE_PATH_FAILED)
                << chipError;
        EXPECT_TRUE(logged(ANDROID_LOG_ERROR, "deleteFileResponseHandler: Failed to delete file: " +
                                                      std::to_string(chipError)));
    }
    EXPECT_TRUE(
            logged(ANDROID_LOG_ERROR, "deletePath: Failed due to delete path error, returning 15"));
    EXPECT_EQ(files().count("/keep"), 1u);

    sim.managerFaults().injectFileFault({FileFault::kSilent}, 1);
    EXPECT_EQ(remove("/keep"), ManagerResult::TIMED_OUT);
    EXPECT_TRUE(logged(ANDROID_LOG_ERROR,
                       "deletePath: Failed due to delete path timeout, returning 20"));
    sim.managerFaults().injectFileFault({FileFault::kStalePath}, 1);
    EXPECT_EQ(remove("/keep"), ManagerResult::TIMED_OUT);
    EXPECT_TRUE(
            logged(ANDROID_LOG_ERROR, "deleteFileResponseHandler: response obsolete /keep.stale"));
    EXPECT_EQ(sim.chip().state(), Chip::SUSPEND);
}

TEST_F(ManagerFilesTest, FailedRestoreIsTheResult) {
    startUp();
    base::unique_fd buffer = NewBuffer("x");
    // The chip refuses the suspend that follows the push.
    setHook([&](nimbo_sim::ChannelMessage& message) {
        if (message.handlerId == nimbo_sim::ManagerChannel::kPushFileHandler ||
            message.handlerId == nimbo_sim::ManagerChannel::kDeleteFileHandler) {
            sim.chip().failRequests(Chip::Request::kSetState, EIO, 1);
        }
    });
    EXPECT_EQ(push({FileRequest("/f", buffer.get(), 1)}), ManagerResult::SUSPEND_FAILED);
    EXPECT_TRUE(
            logged(ANDROID_LOG_ERROR, "pushFile: Failed due to restore state error, returning 11"));
    ASSERT_TRUE(WaitFor([&] { return manager->fatalRestarts() == 1; }, 10s));
    EXPECT_EQ(remove("/f"), ManagerResult::SUSPEND_FAILED);
    EXPECT_TRUE(logged(ANDROID_LOG_ERROR,
                       "deletePath: Failed due to restore state error, returning 11"));
}

TEST_F(ManagerFilesTest, RefusedBeforeAnythingIsSent) {
    startUp();
    base::unique_fd buffer = NewBuffer("x");
    // An undefined service: the chip is not even woken.
    const int setStates = sim.chip().setStateCount();
    EXPECT_EQ(push({FileRequest("/f", buffer.get(), 1)}, 8), ManagerResult::PUSH_FILE_FAILED);
    EXPECT_EQ(remove("/f", 8), ManagerResult::DELETE_PATH_FAILED);
    EXPECT_TRUE(logged(ANDROID_LOG_ERROR, "Service 8 not defined"));
    EXPECT_EQ(sim.chip().setStateCount(), setStates);
    // A chip that cannot be resumed (and is then restarted).
    sim.chip().failRequests(Chip::Request::kSetState, EIO, 1);
    EXPECT_EQ(push({FileRequest("/f", buffer.get(), 1)}), ManagerResult::RESUME_FAILED);
    ASSERT_TRUE(WaitFor([&] { return manager->fatalRestarts() == 1; }, 10s));
    EXPECT_TRUE(files().empty());
}

}  // namespace
}  // namespace NimboManager
}  // namespace android
