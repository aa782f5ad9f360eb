// Dumps written into descriptors that clients hand to IBase::debug: the caller never waits for
// the reader, a reader that reads to its end gets everything, one that does not drain loses the
// rest after the deadline.

#include <android-base/file.h>
#include <android-base/unique_fd.h>
#include <errno.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <hidl/DebugDump.h>
#include <hidl/HidlTransportSupport.h>
#include <sys/mman.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <testing/WaitFor.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <future>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "DumpWriter.h"
#include "ProcessState.h"
#include "RuntimeTestAccess.h"

using android::base::unique_fd;
using android::hardware::DumpReader;
using android::hardware::DumpWriter;
using android::hardware::ProcessState;
using android::hardware::RuntimeTestAccess;
using android::hardware::writeDump;
using namespace std::chrono_literals;
using testing_support::WaitFor;

namespace {

// What became of one dump, as its callback saw it.
struct Outcome {
    std::atomic<bool> cutShort{false};
    std::atomic<size_t> written{0};
    std::atomic<int> error{0};
};

// A callback that records into |outcome|, which it keeps alive.
android::hardware::DumpCutShort recordInto(const std::shared_ptr<Outcome>& outcome) {
    return [outcome](size_t written, size_t, int error) {
        outcome->written = written;
        outcome->error = error;
        outcome->cutShort = true;
    };
}

std::string textOf(size_t size) {
    std::string text(size, 'd');
    for (size_t i = 0; i < size; i += 100) text[i] = '\n';
    return text;
}

// A pipe whose reader never reads (its read end stays open).
struct UndrainedPipe {
    UndrainedPipe() {
        int fds[2];
        EXPECT_EQ(0, pipe2(fds, O_CLOEXEC));
        readEnd.reset(fds[0]);
        writeEnd.reset(fds[1]);
    }
    unique_fd readEnd, writeEnd;
};

}  // namespace

// Whatever the descriptor, the call returns at once; what became of the dump depends on the
// reader.
TEST(DumpTest, NeverWaitsForTheReader) {
    struct Case {
        const char* name;
        std::function<unique_fd(std::vector<unique_fd>* keep)> open;
        int error;  // 0: written whole
    };
    const Case cases[] = {
            {"pipe nobody reads",
             [](std::vector<unique_fd>* keep) {
                 int fds[2];
                 EXPECT_EQ(0, pipe2(fds, O_CLOEXEC));
                 keep->emplace_back(fds[0]);
                 return unique_fd(fds[1]);
             },
             ETIMEDOUT},
            {"socket nobody reads",
             [](std::vector<unique_fd>* keep) {
                 int fds[2];
                 EXPECT_EQ(0, socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds));
                 keep->emplace_back(fds[0]);
                 return unique_fd(fds[1]);
             },
             ETIMEDOUT},
            {"pipe whose reader closed its end",
             [](std::vector<unique_fd>*) {
                 int fds[2];
                 EXPECT_EQ(0, pipe2(fds, O_CLOEXEC));
                 close(fds[0]);  // the write raises SIGPIPE, which must not end this process
                 return unique_fd(fds[1]);
             },
             EPIPE},
            {"terminal nobody reads (it polls writable with less room than a write takes)",
             [](std::vector<unique_fd>* keep) {
                 unique_fd master(posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC));
                 EXPECT_GE(master.get(), 0);
                 EXPECT_EQ(0, grantpt(master));
                 EXPECT_EQ(0, unlockpt(master));
                 unique_fd slave(open(ptsname(master), O_WRONLY | O_NOCTTY | O_CLOEXEC));
                 keep->push_back(std::move(master));
                 return slave;
             },
             ETIMEDOUT},
            {"named pipe nobody reads",
             [](std::vector<unique_fd>* keep) {
                 const std::string path =
                         testing::TempDir() + "/dump-fifo-" + std::to_string(getpid());
                 unlink(path.c_str());
                 EXPECT_EQ(0, mkfifo(path.c_str(), 0600));
                 keep->emplace_back(open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
                 unique_fd writeEnd(open(path.c_str(), O_WRONLY | O_CLOEXEC));
                 unlink(path.c_str());
                 return writeEnd;
             },
             ETIMEDOUT},
            {"read end of a pipe (it is not made writable)",
             [](std::vector<unique_fd>* keep) {
                 int fds[2];
                 EXPECT_EQ(0, pipe2(fds, O_CLOEXEC));
                 keep->emplace_back(fds[1]);
                 return unique_fd(fds[0]);
             },
             EBADF},
            {"memory file",
             [](std::vector<unique_fd>*) { return unique_fd(memfd_create("d", MFD_CLOEXEC)); }, 0},
    };
    const std::string text = textOf(1 << 20);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<unique_fd> keep;
        unique_fd fd = c.open(&keep);
        ASSERT_GE(fd.get(), 0);
        auto outcome = std::make_shared<Outcome>();
        // On a thread of its own, so a call that blocks fails the case instead of hanging it.
        auto returned = std::make_shared<std::atomic<bool>>(false);
        std::thread([raw = fd.get(), text, outcome, returned] {
            writeDump(raw, text, 1500ms, recordInto(outcome));
            *returned = true;
        }).detach();
        ASSERT_TRUE(WaitFor([&] { return returned->load(); }, 750ms));
        EXPECT_EQ(0, fcntl(fd, F_GETFL) & O_NONBLOCK) << "the client's flags are left alone";
        if (c.error == 0) {
            std::string back;
            ASSERT_EQ(0, lseek(fd, 0, SEEK_SET));
            ASSERT_TRUE(android::base::ReadFdToString(fd, &back));
            EXPECT_EQ(text, back) << "written whole before the call returned";
            EXPECT_FALSE(outcome->cutShort.load());
            continue;
        }
        ASSERT_TRUE(WaitFor([&] { return outcome->cutShort.load(); }));
        EXPECT_EQ(c.error, outcome->error.load());
        EXPECT_LT(outcome->written.load(), text.size());
    }
    EXPECT_TRUE(WaitFor([] { return RuntimeTestAccess::pendingDumps() == 0; }));
}

// A reader that starts after the call returned, and reads to its end, still gets all of a dump
// many times larger than a pipe holds: in a process without binder threads, and in one whose only
// binder thread is busy (the dump is written on the event loop, which another thread polls then).
TEST(DumpTest, ReaderThatReadsToTheEndGetsEverything) {
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    bool releasedEarly = false;
    struct Case {
        const char* name;
        std::function<void()> before;
    };
    const Case cases[] = {
            {"no binder thread", [] {}},
            {"the only binder thread busy",
             [&] {
                 android::hardware::configureRpcThreadpool(1, false);
                 ProcessState::self()->startThreadPool();
                 auto busy = std::make_shared<std::atomic<bool>>(false);
                 ProcessState::self()->post([busy, released] {
                     *busy = true;
                     released.wait();
                 });
                 ASSERT_TRUE(WaitFor([&] { return busy->load(); }));
             }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        c.before();
        const std::string text = textOf(3 << 20);
        UndrainedPipe pipe;
        auto outcome = std::make_shared<Outcome>();
        writeDump(pipe.writeEnd, text, 10s, recordInto(outcome));
        pipe.writeEnd.reset();  // the caller's copy; the writer holds its own
        DumpReader reader(pipe.readEnd.release());
        auto got = std::async(std::launch::async, [&reader] { return reader.finish(); });
        const bool inTime = got.wait_for(20s) == std::future_status::ready;
        if (!inTime && !releasedEarly) {
            releasedEarly = true;
            release.set_value();  // the loop goes on, so the read ends
        }
        EXPECT_TRUE(inTime) << "the dump waited for the binder thread";
        EXPECT_EQ(text, got.get());
        EXPECT_FALSE(outcome->cutShort.load());
    }
    if (!releasedEarly) release.set_value();
}

// The writer keeps at most kMaxPending dumps for readers that have not drained; past that a dump
// is dropped at once, and the writer takes dumps again once those ended.
TEST(DumpTest, WriterHoldsABoundedNumberOfDumps) {
    const std::string text = textOf(128 * 1024);  // more than a pipe holds
    std::vector<UndrainedPipe> pipes(DumpWriter::kMaxPending + 1);
    std::vector<std::shared_ptr<Outcome>> outcomes;
    for (size_t i = 0; i < DumpWriter::kMaxPending; ++i) {
        outcomes.push_back(std::make_shared<Outcome>());
        writeDump(pipes[i].writeEnd, text, 20s, recordInto(outcomes.back()));
    }
    // The one over the bound is refused on the caller's thread, its owner told without the
    // writer's lock held: a handler may reach the writer again (here, to count its dumps).
    outcomes.push_back(std::make_shared<Outcome>());
    std::promise<size_t> pendingSeen;
    std::future<size_t> pendingSeenByHandler = pendingSeen.get_future();
    std::thread([&pipe = pipes.back(), &text, record = recordInto(outcomes.back()),
                 seen = std::move(pendingSeen)]() mutable {
        writeDump(pipe.writeEnd, text, 20s, [&](size_t written, size_t total, int error) {
            record(written, total, error);
            seen.set_value(RuntimeTestAccess::pendingDumps());
        });
    }).detach();
    ASSERT_EQ(std::future_status::ready, pendingSeenByHandler.wait_for(10s))
            << "the handler waited for the writer's lock";
    EXPECT_EQ(DumpWriter::kMaxPending, pendingSeenByHandler.get());
    EXPECT_TRUE(outcomes.back()->cutShort.load()) << "refused on the caller's thread";
    EXPECT_EQ(ENOBUFS, outcomes.back()->error.load());
    EXPECT_EQ(DumpWriter::kMaxPending, RuntimeTestAccess::pendingDumps());
    // Their readers go: the writer lets go of them at once.
    pipes.clear();
    EXPECT_TRUE(WaitFor([&] {
        for (const auto& o : outcomes) {
            if (!o->cutShort) return false;
        }
        return true;
    }));
    for (size_t i = 0; i + 1 < outcomes.size(); ++i) EXPECT_EQ(EPIPE, outcomes[i]->error);
    EXPECT_TRUE(WaitFor([] { return RuntimeTestAccess::pendingDumps() == 0; }));

    UndrainedPipe next;
    DumpReader reader(next.readEnd.release());
    writeDump(next.writeEnd, text, 10s, nullptr);
    next.writeEnd.reset();
    EXPECT_EQ(text, reader.finish());
}
