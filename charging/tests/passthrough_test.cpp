// The pass-through side and instrumentation, in one process.

#include <cutils/properties.h>
#include <gtest/gtest.h>
#include <hidl/HidlBinderSupport.h>
#include <hidl/HidlInstrumentor.h>
#include <sys/syscall.h>
#include <testing/TempDeviceRoot.h>
#include <testing/WaitFor.h>
#include <unistd.h>
#include <vendor/vantor/vantor_battery/1.1/BsVantorBattery.h>
#include <vendor/vantor/vantor_battery/1.1/IVantorBattery.h>

#include <atomic>
#include <condition_variable>
#include <mutex>

#include "SampleBattery.h"

using android::sp;
using android::hardware::hidl_string;
using android::hardware::Parcel;
using android::hardware::Return;
using android::hardware::Status;
using android::hardware::Void;
using android::hardware::details::InstrumentationEvent;
using vendor::vantor::vantor_battery::V1_0::Result;
namespace V1_0 = vendor::vantor::vantor_battery::V1_0;
namespace V1_1 = vendor::vantor::vantor_battery::V1_1;

namespace {

pid_t currentThread() {
    return static_cast<pid_t>(syscall(SYS_gettid));
}

// Records the thread of each call; its oneway method can be held until released.
class RecordingBattery : public sample::SampleBattery {
  public:
    Return<Result> setChargingDeadline(int32_t deadline) override {
        lastThread = currentThread();
        return SampleBattery::setChargingDeadline(deadline);
    }
    Return<void> notifySyspropsChanged() override {
        std::unique_lock<std::mutex> lock(mutex);
        running++;
        cond.wait(lock, [&] { return released; });
        served++;
        return Void();
    }
    void release() {
        std::lock_guard<std::mutex> lock(mutex);
        released = true;
        cond.notify_all();
    }

    std::atomic<pid_t> lastThread{0};
    std::mutex mutex;
    std::condition_variable cond;
    bool released = false;
    std::atomic<int> running{0};
    std::atomic<int> served{0};
};

}  // namespace

TEST(PassthroughTest, InProcessServiceIsWrappedAndCalledOnTheCallersThread) {
    testing_support::TempDeviceRoot root;
    sp<RecordingBattery> impl = new RecordingBattery();
    ASSERT_EQ(android::OK, impl->registerAsService("inproc"));
    sp<V1_0::IVantorBattery> battery = V1_0::IVantorBattery::getService("inproc");
    ASSERT_NE(nullptr, battery);
    EXPECT_FALSE(battery->isRemote());
    EXPECT_NE(static_cast<V1_0::IVantorBattery*>(impl.get()), battery.get());
    EXPECT_NE(nullptr, dynamic_cast<V1_1::BsVantorBattery*>(battery.get()));
    EXPECT_EQ(Result::OK, static_cast<Result>(battery->setChargingDeadline(10)));
    EXPECT_EQ(currentThread(), impl->lastThread.load());
    impl->release();
}

TEST(PassthroughTest, OnewayQueueHoldsAtMost3000Calls) {
    sp<RecordingBattery> impl = new RecordingBattery();
    sp<V1_1::BsVantorBattery> battery = new V1_1::BsVantorBattery(impl);
    // The first call is taken by the queue's thread and held there.
    ASSERT_TRUE(battery->notifySyspropsChanged().isOk());
    ASSERT_TRUE(testing_support::WaitFor([&] { return impl->running.load() == 1; }));
    for (int i = 0; i < 3000; ++i) ASSERT_TRUE(battery->notifySyspropsChanged().isOk()) << i;
    Return<void> full = battery->notifySyspropsChanged();
    ASSERT_FALSE(full.isOk());
    EXPECT_EQ(Status::EX_TRANSACTION_FAILED, full.getStatus().exceptionCode());
    EXPECT_EQ("Passthrough oneway function queue exceeds maximum size.",
              full.getStatus().exceptionMessage());
    impl->release();
    EXPECT_TRUE(testing_support::WaitFor([&] { return impl->served.load() == 3001; }));
    EXPECT_TRUE(battery->notifySyspropsChanged().isOk());
}

TEST(InstrumentationTest, CallbacksSeeEveryCallWhenEnabled) {
    testing_support::TempDeviceRoot root;
    struct Event {
        InstrumentationEvent event;
        std::string where;
        std::vector<int32_t> ints;
    };
    std::vector<Event> events;
    android::hardware::details::addInstrumentationCallback([&](InstrumentationEvent e,
                                                               const char* package,
                                                               const char* version,
                                                               const char* interface,
                                                               const char* method,
                                                               std::vector<void*>* args) {
        Event ev{e, std::string(package) + "@" + version + "::" + interface + "::" + method, {}};
        if (std::string(method) == "setProperty" && e != InstrumentationEvent::PASSTHROUGH_EXIT &&
            e != InstrumentationEvent::SERVER_API_EXIT) {
            for (void* a : *args) ev.ints.push_back(*static_cast<int32_t*>(a));
        }
        events.push_back(ev);
    });
    sp<sample::SampleBattery> impl = new sample::SampleBattery();

    // Off by default.
    sp<V1_1::BsVantorBattery> quiet = new V1_1::BsVantorBattery(impl);
    quiet->setProperty(1, 2, 3).isOk();
    EXPECT_TRUE(events.empty());

    ASSERT_EQ(0, property_set("hal.instrumentation.enable", "true"));
    sp<V1_1::BsVantorBattery> bs = new V1_1::BsVantorBattery(impl);
    ASSERT_TRUE(bs->setProperty(7, 8, 9).isOk());
    // The stub side, called in-process through its binder.
    sp<android::hardware::IBinder> stub =
            android::hardware::toBinder(sp<V1_1::IVantorBattery>(impl));
    Parcel data, reply;
    data.writeInterfaceToken(V1_1::IVantorBattery::descriptor);
    data.writeInt32(4);
    data.writeInt32(5);
    data.writeInt32(6);
    ASSERT_EQ(android::OK, stub->transact(3, data, &reply, 0, [](Parcel&) {}));
    android::hardware::details::clearInstrumentationCallbacks();

    const std::string where = "vendor.vantor.vantor_battery@1.1::IVantorBattery::setProperty";
    ASSERT_EQ(4u, events.size());
    EXPECT_EQ(InstrumentationEvent::PASSTHROUGH_ENTRY, events[0].event);
    EXPECT_EQ(where, events[0].where);
    EXPECT_EQ((std::vector<int32_t>{7, 8, 9}), events[0].ints);
    EXPECT_EQ(InstrumentationEvent::PASSTHROUGH_EXIT, events[1].event);
    EXPECT_EQ(InstrumentationEvent::SERVER_API_ENTRY, events[2].event);
    EXPECT_EQ(where, events[2].where);
    EXPECT_EQ((std::vector<int32_t>{4, 5, 6}), events[2].ints);
    EXPECT_EQ(InstrumentationEvent::SERVER_API_EXIT, events[3].event);
}
