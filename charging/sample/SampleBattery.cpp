#define LOG_TAG "vantor_battery_service"

#include "SampleBattery.h"

#include <android-base/file.h>
#include <android-base/logging.h>
#include <hidl/DebugDump.h>

#include <chrono>

namespace sample {

using namespace std::chrono_literals;
using android::hardware::hidl_handle;
using android::hardware::hidl_string;
using android::hardware::hidl_vec;
using android::hardware::Return;
using android::hardware::Void;

Return<SampleBattery::Result> SampleBattery::setChargingDeadline(int32_t deadline) {
    if (deadline < 0) return Result::INVALID_ARGUMENT;
    std::lock_guard<std::mutex> lock(mLock);
    mDeadline = deadline;
    mStage = deadline == 0 ? "" : "adaptive";
    LOG(INFO) << "deadline set to " << deadline;
    return Result::OK;
}

Return<void> SampleBattery::getChargingStageAndDeadline(getChargingStageAndDeadline_cb _hidl_cb) {
    std::string stage;
    int32_t deadline;
    {
        std::lock_guard<std::mutex> lock(mLock);
        stage = mStage;
        deadline = mDeadline;
    }
    if (mMisbehaviour == Misbehaviour::kNoCallback) return Void();
    _hidl_cb(Result::OK, stage, deadline);
    if (mMisbehaviour == Misbehaviour::kDoubleCallback) _hidl_cb(Result::OK, stage, deadline);
    return Void();
}

Return<SampleBattery::Result> SampleBattery::setProperty(int32_t category, int32_t id,
                                                         int32_t value) {
    std::lock_guard<std::mutex> lock(mLock);
    auto it = mProperties.find({category, id});
    if (it == mProperties.end()) {
        if (mProperties.size() >= kMaxProperties) return Result::UNKNOWN_ERROR;
        it = mProperties.emplace(std::make_pair(category, id), value).first;
    }
    it->second = value;
    return Result::OK;
}

Return<void> SampleBattery::getProperty(int32_t category, int32_t id, getProperty_cb _hidl_cb) {
    Result result = Result::NOT_SUPPORTED;
    int32_t value = 0;
    {
        std::lock_guard<std::mutex> lock(mLock);
        auto it = mProperties.find({category, id});
        if (it != mProperties.end()) {
            result = Result::OK;
            value = it->second;
        }
    }
    if (mMisbehaviour == Misbehaviour::kNoCallback) return Void();
    _hidl_cb(result, value);
    if (mMisbehaviour == Misbehaviour::kDoubleCallback) _hidl_cb(result, value);
    return Void();
}

std::string SampleBattery::dump() {
    std::lock_guard<std::mutex> lock(mLock);
    std::string out = "deadline: " + std::to_string(mDeadline) + "\nstage: \"" + mStage + "\"\n";
    for (const auto& [key, value] : mProperties) {
        out += "property " + std::to_string(key.first) + "/" + std::to_string(key.second) + ": " +
               std::to_string(value) + "\n";
    }
    return out;
}

Return<void> SampleBattery::debug(const hidl_handle& fd, const hidl_vec<hidl_string>&) {
    if (fd.getNativeHandle() == nullptr || fd->numFds < 1) return Void();
    android::hardware::writeDump(fd->data[0], dump(), 1s,
                                 [](size_t written, size_t total, int error) {
                                     errno = error;
                                     PLOG(ERROR) << "debug: dump cut short after " << written
                                                 << " of " << total << " bytes";
                                 });
    return Void();
}

}  // namespace sample
