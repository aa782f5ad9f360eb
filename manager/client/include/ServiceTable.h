/*
 * The services started on the chip, one entry each: who started it and how to tell them, the
 * state it asks for, and where its start and stop requests to the chip stand. An entry is made
 * when the start request is sent and goes when the chip reports the service stopped, when its
 * client is found dead, or when a fatal restart empties the table.
 *
 * Not thread-safe: it is the manager's, guarded by the manager lock, under which its entries'
 * callbacks are called and the requests that change them are sent, so it has no lock of its own.
 */
#pragma once

#include <sys/types.h>
#include <vendor/vantor_vellumix/1.0/IServiceStatusCallback.h>

#include <cstddef>
#include <cstdint>
#include <map>
#include <unordered_map>
#include <utility>
#include <vector>

#include "ManagerTrace.h"
#include "NimboStateControl.h"
#include "ServiceClientDeathRecipient.h"

namespace android {
namespace NimboManager {

// Where a service's start and stop requests to the chip stand. The chip answers a service's
// requests in order: the first status message answers the start, a later one the stop on its
// way, if any.
class ServiceRequests {
  public:
    // A status message for the service came. True when it answered a stop on its way.
    bool answerReceived();
    // A stop request was sent.
    void stopSent() { mStopRequested = true; }
    // A stop was sent and not answered yet: another would be answered "not started".
    bool stopOnItsWay() const { return mStopRequested; }
    // |lost| answers that the closed channel can no longer bring: those of the latest requests,
    // the stop's, then the start's. A stop no longer on its way is sent again by its client's
    // death; a start counts as answered. Logs each, naming |service|.
    void forgetLost(int32_t service, int lost);

  private:
    bool mStartAnswered = false;  // the chip answered the start request
    bool mStopRequested = false;  // a stop request was sent and not answered yet
};

class ServiceTable {
  public:
    struct Entry {
        NimboStates::NimboStateControl requestedState = NimboStates::RESUME;
        sp<::vendor::vantor_vellumix::V1_0::IServiceStatusCallback> callback;
        sp<ServiceClientDeathRecipient> deathRecipient;
        ServiceTraceSlice trace;  // ends when the entry leaves the table
        pid_t clientPid = 0;      // the process that started it, as the kernel reported it
        ServiceRequests requests;
    };
    using Map = std::unordered_map<int32_t, Entry>;
    using iterator = Map::iterator;

    bool empty() const { return mEntries.empty(); }
    size_t size() const { return mEntries.size(); }
    bool contains(int32_t service) const { return mEntries.count(service) != 0; }
    iterator find(int32_t service) { return mEntries.find(service); }
    iterator begin() { return mEntries.begin(); }
    iterator end() { return mEntries.end(); }
    // The entry of |service|, which the caller found in the table.
    Entry& entry(int32_t service) { return mEntries[service]; }

    void add(int32_t service, Entry entry) { mEntries.emplace(service, std::move(entry)); }
    // Returns the entry that followed.
    iterator erase(iterator entry) { return mEntries.erase(entry); }
    void erase(int32_t service) { mEntries.erase(service); }
    void clear() { mEntries.clear(); }

    // Whether every service asks for |state|; true for an empty table.
    bool allRequest(NimboStates::NimboStateControl state) const;
    // The services, in order of their ids.
    std::vector<int32_t> ids() const;
    // The answers per service that the closed channel can no longer bring (AwaitedAnswers): each
    // entry forgets the requests they would have answered. Services gone already are skipped.
    void forgetLostAnswers(const std::map<int32_t, int>& lost);

  private:
    Map mEntries;
};

}  // namespace NimboManager
}  // namespace android
