// The wait itself, with a fake lookup that answers on a thread of its own as the library does.

#include "SensorWait.h"

#include <android-base/scopeguard.h>
#include <gtest/gtest.h>
#include <testing/WaitFor.h>

#include <condition_variable>
#include <deque>
#include <future>
#include <map>
#include <mutex>
#include <sstream>
#include <thread>

namespace snswait {
namespace {

using testing_support::WaitFor;

// Answers every request on its own thread with as many SUIDs as |available| says for the type
// (none for a type it does not know), and counts the requests per type.
class FakeLookup {
  public:
    explicit FakeLookup(SensorWait& wait) : mWait(wait), mThread([this] { Serve(); }) {}
    ~FakeLookup() {
        {
            std::lock_guard<std::mutex> lock(mLock);
            mDone = true;
        }
        mCond.notify_all();
        mThread.join();
    }

    void Request(const std::string& datatype) {
        std::lock_guard<std::mutex> lock(mLock);
        mRequests[datatype]++;
        mQueue.push_back(datatype);
        mCond.notify_all();
    }
    void SetAvailable(const std::string& datatype, size_t count) {
        std::lock_guard<std::mutex> lock(mLock);
        mAvailable[datatype] = count;
    }
    int Requests(const std::string& datatype) {
        std::lock_guard<std::mutex> lock(mLock);
        return mRequests[datatype];
    }

  private:
    void Serve() {
        std::unique_lock<std::mutex> lock(mLock);
        while (true) {
            mCond.wait(lock, [this] { return mDone || !mQueue.empty(); });
            if (mDone) return;
            const std::string datatype = mQueue.front();
            mQueue.pop_front();
            std::vector<sensor_uid> suids;
            for (size_t i = 0; i < mAvailable[datatype]; ++i) suids.emplace_back(i + 1, 0x42);
            lock.unlock();
            mWait.OnAnswer(datatype, suids);
            lock.lock();
        }
    }

    SensorWait& mWait;
    std::mutex mLock;
    std::condition_variable mCond;
    std::deque<std::string> mQueue;
    std::map<std::string, size_t> mAvailable;
    std::map<std::string, int> mRequests;
    bool mDone = false;
    std::thread mThread;
};

TEST(SnsWaitTest, UsageTextNamesTheProgramAsInvoked) {
    std::ostringstream out;
    PrintUsage(out, "./bin/snswait");
    EXPECT_EQ(
            " --\n"
            " usage:\n"
            "   ./bin/snswait <sensor>\n"
            "   return value:\n"
            "     returns 0 if specified sensor is available, -1 if encountered error.\n"
            "   example:\n"
            "     to wait for accelerometer to come up:\n"
            "     > ./bin/snswait accel\n"
            "     to wait for all C18 (Corvo 3) sensors to come up:\n"
            "     > ./bin/snswait all-c18\n"
            "   list of valid <sensor> field:\n"
            "     \"accel\" or \"gyro\" for IMU\n"
            "     \"mag\" for geomagnetometer\n"
            "     \"pressure\" for barometer\n"
            "     \"ambient_light\" or \"proximity\" for ALS\n"
            "     \"olvane_raw\" for edge-sense\n"
            "     \"all-c18\" for all Corvo 18 sensors\n"
            "\n",
            out.str());
}

TEST(SnsWaitTest, KeywordMeansTheStandardSetAnythingElseOneSensor) {
    const std::unordered_map<std::string, size_t> standard = {{"accel", 1},
                                                              {"accel_cal", 1},
                                                              {"ambient_light", 2},
                                                              {"camera_vsync", 3},
                                                              {"olvane_raw", 1},
                                                              {"gyro", 1},
                                                              {"gyro_cal", 1},
                                                              {"mag", 1},
                                                              {"mag_cal", 1},
                                                              {"pressure", 1},
                                                              {"proximity", 2},
                                                              {"resampler", 1},
                                                              {"sensor_temperature", 3}};
    EXPECT_EQ(standard, WantedFor("all-c18"));
    EXPECT_EQ((std::unordered_map<std::string, size_t>{{"accel", 1}}), WantedFor("accel"));
    EXPECT_EQ((std::unordered_map<std::string, size_t>{{"ALL-C18", 1}}), WantedFor("ALL-C18"));
    EXPECT_EQ((std::unordered_map<std::string, size_t>{{"all-c18 ", 1}}), WantedFor("all-c18 "));
}

// Types with too few SUIDs (or an empty answer) are asked again every pass; satisfied types are
// not; the wait ends once the last count is met.
TEST(SnsWaitTest, StandardSetWaitsUntilEveryCountIsMet) {
    SensorWait wait(WantedFor(kAllC18));
    FakeLookup lookup(wait);
    for (const auto& [datatype, count] : StandardSet()) lookup.SetAvailable(datatype, count);
    lookup.SetAvailable("proximity", 1);
    lookup.SetAvailable("camera_vsync", 0);

    std::atomic<int> stop{0};
    std::ostringstream err;
    auto result = std::async(std::launch::async, [&] {
        return wait.Run(
                [&](const std::vector<std::string>& types) {
                    for (const std::string& type : types) lookup.Request(type);
                },
                stop, err);
    });

    ASSERT_TRUE(WaitFor([&] {
        return lookup.Requests("proximity") >= 3 && lookup.Requests("camera_vsync") >= 3;
    }));
    EXPECT_EQ(1, lookup.Requests("accel"));
    EXPECT_EQ(1, lookup.Requests("sensor_temperature"));
    EXPECT_EQ(std::future_status::timeout, result.wait_for(std::chrono::milliseconds(0)));

    // Two more passes after proximity is met, then it is no longer asked for.
    lookup.SetAvailable("proximity", 2);
    lookup.SetAvailable("camera_vsync", 2);
    auto twoMorePasses = [&] {
        const int asks = lookup.Requests("camera_vsync");
        return WaitFor([&] { return lookup.Requests("camera_vsync") >= asks + 2; });
    };
    ASSERT_TRUE(twoMorePasses());
    const int proximityAsks = lookup.Requests("proximity");
    ASSERT_TRUE(twoMorePasses());
    EXPECT_EQ(proximityAsks, lookup.Requests("proximity"));
    EXPECT_EQ(std::future_status::timeout, result.wait_for(std::chrono::milliseconds(0)));

    lookup.SetAvailable("camera_vsync", 3);
    ASSERT_EQ(std::future_status::ready, result.wait_for(std::chrono::seconds(5)));
    EXPECT_EQ(0, result.get());
    EXPECT_EQ("", err.str());
}

TEST(SnsWaitTest, EmptyAnswerDoesNotForgetEarlierSensors) {
    SensorWait wait(WantedFor("accel"));
    wait.OnAnswer("accel", {sensor_uid(1, 2)});
    wait.OnAnswer("accel", {});
    std::atomic<int> stop{0};
    std::ostringstream err;
    int requests = 0;
    EXPECT_EQ(0, wait.Run([&](const std::vector<std::string>&) { ++requests; }, stop, err));
    EXPECT_EQ(0, requests);
}

TEST(SnsWaitTest, StopSignalEndsTheWait) {
    SensorWait wait(WantedFor("accel"));
    std::atomic<int> stop{0};
    std::ostringstream err;
    std::atomic<int> requests{0};
    auto result = std::async(std::launch::async, [&] {
        return wait.Run([&](const std::vector<std::string>&) { ++requests; }, stop, err);
    });
    ASSERT_TRUE(WaitFor([&] { return requests >= 2; }));
    stop = 15;
    ASSERT_EQ(std::future_status::ready, result.wait_for(std::chrono::seconds(5)));
    EXPECT_EQ(-1, result.get());
    EXPECT_EQ("signal [15] received, exiting program\n", err.str());
}

// Woken, the wait sees the stop at once rather than at the end of its pass (an hour here).
TEST(SnsWaitTest, WakeEndsThePassForAStop) {
    SensorWait wait(WantedFor("accel"));
    std::atomic<int> stop{0};
    std::ostringstream err;
    std::atomic<int> asks{0};
    auto result = std::async(std::launch::async, [&] {
        return wait.Run([&](const std::vector<std::string>&) { ++asks; }, stop, err,
                        std::chrono::hours(1));
    });
    auto endTheWait = android::base::make_scope_guard([&] {
        stop = 2;
        wait.Wake();
    });
    ASSERT_TRUE(WaitFor([&] { return asks == 1; }));
    stop = 2;
    wait.Wake();
    ASSERT_EQ(std::future_status::ready, result.wait_for(std::chrono::seconds(5)));
    EXPECT_EQ(-1, result.get());
    EXPECT_EQ("signal [2] received, exiting program\n", err.str());
}

}  // namespace
}  // namespace snswait
