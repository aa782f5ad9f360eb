#define LOG_TAG "NimboManagerServer"

#include "ServiceTable.h"

#include <android-base/logging.h>

#include <algorithm>

namespace android {
namespace NimboManager {

bool ServiceRequests::answerReceived() {
    const bool answersStop = mStartAnswered && mStopRequested;
    if (!mStartAnswered) {
        mStartAnswered = true;
    } else {
        mStopRequested = false;
    }
    return answersStop;
}

void ServiceRequests::forgetLost(int32_t service, int lost) {
    if (lost > 0 && mStopRequested) {
        LOG(WARNING) << "forgetLostAnswers: the answer to the stop of service " << service
                     << " is lost; the stop is no longer on its way";
        mStopRequested = false;
        --lost;
    }
    if (lost > 0 && !mStartAnswered) {
        LOG(WARNING) << "forgetLostAnswers: the answer to the start of service " << service
                     << " is lost";
        mStartAnswered = true;
    }
}

bool ServiceTable::allRequest(NimboStates::NimboStateControl state) const {
    return std::all_of(mEntries.begin(), mEntries.end(),
                       [state](const auto& entry) { return entry.second.requestedState == state; });
}

std::vector<int32_t> ServiceTable::ids() const {
    std::vector<int32_t> ids;
    for (const auto& [id, entry] : mEntries) ids.push_back(id);
    std::sort(ids.begin(), ids.end());
    return ids;
}

void ServiceTable::forgetLostAnswers(const std::map<int32_t, int>& lost) {
    for (const auto& [service, count] : lost) {
        auto entry = mEntries.find(service);
        if (entry != mEntries.end()) entry->second.requests.forgetLost(service, count);
    }
}

}  // namespace NimboManager
}  // namespace android
