// The lookup's thread, alone and under the wait's passes, with fake lookup calls that can block
// until the test lets them go, as calls to an absent or silent sensor core do.

#include "LookupThread.h"

#include <android-base/scopeguard.h>
#include <gtest/gtest.h>
#include <testing/WaitFor.h>

#include <atomic>
#include <condition_variable>
#include <future>
#include <memory>
#include <mutex>
#include <sstream>
#include <stdexcept>

#include "SensorWait.h"

namespace snswait {
namespace {

using testing_support::WaitFor;

// Holds every call that passes it until it is opened.
class Gate {
  public:
    void Pass() {
        std::unique_lock<std::mutex> guard(mLock);
        ++mEntered;
        mCond.wait(guard, [this] { return mOpen; });
    }
    void Open() {
        std::lock_guard<std::mutex> guard(mLock);
        mOpen = true;
        mCond.notify_all();
    }
    int Entered() {
        std::lock_guard<std::mutex> guard(mLock);
        return mEntered;
    }

  private:
    std::mutex mLock;
    std::condition_variable mCond;
    bool mOpen = false;
    int mEntered = 0;
};

// The lookup's calls: opening and requests, each of which may block at |gate| or throw. Set up
// before the thread starts.
class FakeLookupCalls {
  public:
    Gate gate;
    bool blockOpen = false;
    bool blockRequests = false;
    std::string openError;
    std::string requestError;

    LookupThread::Open Open() {
        return [this]() -> LookupThread::Request {
            ++mOpened;
            if (blockOpen) gate.Pass();
            if (!openError.empty()) throw std::runtime_error(openError);
            return [this](const std::string& datatype) {
                {
                    std::lock_guard<std::mutex> guard(mLock);
                    mAsked.push_back(datatype);
                }
                if (blockRequests) gate.Pass();
                if (!requestError.empty()) throw std::runtime_error(requestError);
            };
        };
    }
    LookupThread::Failed Failed() {
        return [this](std::exception_ptr error) {
            std::lock_guard<std::mutex> guard(mLock);
            mError = error;
        };
    }
    std::vector<std::string> Asked() {
        std::lock_guard<std::mutex> guard(mLock);
        return mAsked;
    }
    std::exception_ptr Error() {
        std::lock_guard<std::mutex> guard(mLock);
        return mError;
    }
    int Opened() const { return mOpened; }

  private:
    std::atomic<int> mOpened{0};
    std::mutex mLock;
    std::vector<std::string> mAsked;
    std::exception_ptr mError;
};

TEST(SnsWaitLookupThreadTest, AsksInOrderAndOnlyForTheLatestTypes) {
    FakeLookupCalls calls;
    calls.blockRequests = true;
    LookupThread thread(calls.Open(), calls.Failed());
    // Destroyed first, so a failed assertion does not leave the thread held.
    auto letGo = android::base::make_scope_guard([&] { calls.gate.Open(); });
    thread.Ask({"a", "b"});
    ASSERT_TRUE(WaitFor([&] { return calls.gate.Entered() == 1; }));
    // While "a" is being asked for, two more passes hand over types: only the last one counts.
    thread.Ask({"c"});
    thread.Ask({"d", "e"});
    calls.gate.Open();
    ASSERT_TRUE(WaitFor([&] { return calls.Asked().size() == 4; }));
    EXPECT_EQ((std::vector<std::string>{"a", "b", "d", "e"}), calls.Asked());
    EXPECT_EQ(nullptr, calls.Error());
}

TEST(SnsWaitLookupThreadTest, StopIsCheckedBeforeEveryRequest) {
    FakeLookupCalls calls;
    calls.blockRequests = true;
    auto thread = std::make_unique<LookupThread>(calls.Open(), calls.Failed());
    auto letGo = android::base::make_scope_guard([&] { calls.gate.Open(); });
    thread->Ask({"a", "b", "c"});
    ASSERT_TRUE(WaitFor([&] { return calls.gate.Entered() == 1; }));
    // Inside the first request: the stop cannot end it.
    EXPECT_FALSE(thread->Stop());
    calls.gate.Open();
    thread.reset();
    EXPECT_EQ(std::vector<std::string>{"a"}, calls.Asked());
}

TEST(SnsWaitLookupThreadTest, IdleThreadStopsAtOnce) {
    FakeLookupCalls calls;
    LookupThread thread(calls.Open(), calls.Failed());
    thread.Ask({"a"});
    ASSERT_TRUE(WaitFor([&] { return calls.Asked().size() == 1; }));
    // Asked and waiting for more; the lookup opened once.
    ASSERT_TRUE(WaitFor([&] { return thread.Stop(); }));
    EXPECT_EQ(1, calls.Opened());
}

TEST(SnsWaitLookupThreadTest, AFailureEndsTheThread) {
    for (const bool inOpen : {true, false}) {
        SCOPED_TRACE(inOpen ? "opening" : "request");
        FakeLookupCalls calls;
        if (inOpen) {
            calls.openError = "sensor core service not available";
        } else {
            calls.requestError = "sensor core request failed";
        }
        LookupThread thread(calls.Open(), calls.Failed());
        thread.Ask({"a", "b"});
        ASSERT_TRUE(WaitFor([&] { return calls.Error() != nullptr; }));
        try {
            std::rethrow_exception(calls.Error());
        } catch (const std::runtime_error& e) {
            EXPECT_EQ(inOpen ? calls.openError : calls.requestError, e.what());
        }
        EXPECT_TRUE(WaitFor([&] { return thread.Stop(); }));
        // No request after the failed one.
        EXPECT_EQ(inOpen ? std::vector<std::string>{} : std::vector<std::string>{"a"},
                  calls.Asked());
    }
}

// A stop signal ends the wait within its pass while the lookup is stuck in a call to the sensor
// core, whether in the opening (the service is absent) or in a request (the service is silent).
TEST(SnsWaitLookupThreadTest, StopEndsTheWaitWhileTheLookupIsBlocked) {
    for (const bool inOpen : {true, false}) {
        SCOPED_TRACE(inOpen ? "opening" : "request");
        FakeLookupCalls calls;
        calls.blockOpen = inOpen;
        calls.blockRequests = !inOpen;
        SensorWait wait(WantedFor("accel"));
        LookupThread lookups(calls.Open(),
                             [&](std::exception_ptr error) { wait.OnFailure(error); });
        auto letGo = android::base::make_scope_guard([&] { calls.gate.Open(); });
        std::atomic<int> stop{0};
        std::ostringstream err;
        auto result = std::async(std::launch::async, [&] {
            return wait.Run([&](const std::vector<std::string>& types) { lookups.Ask(types); },
                            stop, err);
        });
        auto endTheWait = android::base::make_scope_guard([&] { stop = 2; });
        ASSERT_TRUE(WaitFor([&] { return calls.gate.Entered() == 1; }));
        stop = 2;
        // The call is still held at the gate: the wait ends without it.
        ASSERT_EQ(std::future_status::ready, result.wait_for(std::chrono::seconds(5)));
        EXPECT_EQ(-1, result.get());
        EXPECT_EQ("signal [2] received, exiting program\n", err.str());
        EXPECT_FALSE(lookups.Stop());
        EXPECT_EQ(1, calls.gate.Entered());
    }
}

// The lookup's error ends the wait as an error of the wait itself (the program prints it with
// the usage).
TEST(SnsWaitLookupThreadTest, LookupErrorEndsTheWait) {
    FakeLookupCalls calls;
    calls.openError = "sensor core service not available";
    SensorWait wait(WantedFor("accel"));
    LookupThread lookups(calls.Open(), [&](std::exception_ptr error) { wait.OnFailure(error); });
    std::atomic<int> stop{0};
    std::ostringstream err;
    try {
        wait.Run([&](const std::vector<std::string>& types) { lookups.Ask(types); }, stop, err);
        ADD_FAILURE() << "the wait ended without the lookup's error";
    } catch (const std::runtime_error& e) {
        EXPECT_EQ(calls.openError, e.what());
    }
    EXPECT_EQ("", err.str());
}

}  // namespace
}  // namespace snswait
