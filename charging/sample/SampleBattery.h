/*
 * A sample charging implementation for tests and the demo: it keeps a deadline, a stage text and
 * a table of at most kMaxProperties integer properties in memory.
 */
#pragma once

#include <android-base/thread_annotations.h>
#include <vendor/vantor/vantor_battery/1.1/IVantorBattery.h>

#include <map>
#include <mutex>
#include <string>
#include <utility>

namespace sample {

// How the sample breaks the callback rule, to show what the stub does about it.
enum class Misbehaviour { kNone, kNoCallback, kDoubleCallback };

class SampleBattery : public vendor::vantor::vantor_battery::V1_1::IVantorBattery {
  public:
    using Result = vendor::vantor::vantor_battery::V1_0::Result;

    // The table holds this many properties at most, so no client can grow it (and the dump)
    // without bound.
    static constexpr size_t kMaxProperties = 256;

    explicit SampleBattery(Misbehaviour misbehaviour = Misbehaviour::kNone)
        : mMisbehaviour(misbehaviour) {}

    // A deadline below 0 is refused; 0 clears it (empty stage), anything else sets it.
    android::hardware::Return<Result> setChargingDeadline(int32_t deadline) override;
    android::hardware::Return<void> getChargingStageAndDeadline(
            getChargingStageAndDeadline_cb _hidl_cb) override;
    // A new property past kMaxProperties is refused with UNKNOWN_ERROR; one already in the table
    // can always be changed.
    android::hardware::Return<Result> setProperty(int32_t category, int32_t id,
                                                  int32_t value) override;
    // NOT_SUPPORTED (value 0) for a property never set.
    android::hardware::Return<void> getProperty(int32_t category, int32_t id,
                                                getProperty_cb _hidl_cb) override;
    // Writes the state to the first descriptor of |fd|.
    android::hardware::Return<void> debug(
            const android::hardware::hidl_handle& fd,
            const android::hardware::hidl_vec<android::hardware::hidl_string>& options) override;

    std::string dump();

  private:
    const Misbehaviour mMisbehaviour;
    std::mutex mLock;
    int32_t mDeadline GUARDED_BY(mLock) = 0;
    std::string mStage GUARDED_BY(mLock);
    std::map<std::pair<int32_t, int32_t>, int32_t> mProperties GUARDED_BY(mLock);
};

// The same state behind the 1.0 interface only.
class SampleBattery10 : public vendor::vantor::vantor_battery::V1_0::IVantorBattery {
  public:
    explicit SampleBattery10(const android::sp<SampleBattery>& impl) : mImpl(impl) {}
    android::hardware::Return<vendor::vantor::vantor_battery::V1_0::Result> setChargingDeadline(
            int32_t deadline) override {
        return mImpl->setChargingDeadline(deadline);
    }
    android::hardware::Return<void> getChargingStageAndDeadline(
            getChargingStageAndDeadline_cb _hidl_cb) override {
        return mImpl->getChargingStageAndDeadline(_hidl_cb);
    }
    android::hardware::Return<void> debug(
            const android::hardware::hidl_handle& fd,
            const android::hardware::hidl_vec<android::hardware::hidl_string>& options) override {
        return mImpl->debug(fd, options);
    }

  private:
    const android::sp<SampleBattery> mImpl;
};

}  // namespace sample
