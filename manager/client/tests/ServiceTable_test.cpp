// The service table's rules without a chip: which request a status answers, what a closed channel
// makes an entry forget, and the table's questions of all its entries.

#include "ServiceTable.h"

#include <gtest/gtest.h>
#include <testing/LogCapture.h>

#include <map>
#include <string>
#include <vector>

namespace android {
namespace NimboManager {
namespace {

struct Step {
    enum Kind { kStatus, kStopSent, kLost };
    Kind kind;
    bool answersStop = false;  // kStatus: what answerReceived() returns
    int lost = 0;              // kLost: the answers lost
};

struct RequestsCase {
    const char* name;
    std::vector<Step> steps;
    bool stopOnItsWay;  // at the end
};

const RequestsCase kRequestsCases[] = {
        {"the first status answers the start", {{Step::kStatus, false}}, false},
        {"a status after the start's answers the stop",
         {{Step::kStatus, false}, {Step::kStopSent}, {Step::kStatus, true}},
         false},
        {"a stop sent before the start's answer waits for the status after it",
         {{Step::kStopSent}, {Step::kStatus, false}},
         true},
        {"... which then answers it",
         {{Step::kStopSent}, {Step::kStatus, false}, {Step::kStatus, true}},
         false},
        {"an unprompted status after the start's answers nothing",
         {{Step::kStatus, false}, {Step::kStatus, false}},
         false},
        {"one lost answer is the stop's: the start still awaits its own",
         {{Step::kStopSent}, {Step::kLost, false, 1}, {Step::kStatus, false}},
         false},
        {"a stop lost after the start's answer is no longer on its way",
         {{Step::kStatus, false}, {Step::kStopSent}, {Step::kLost, false, 1}},
         false},
        {"two lost answers are the stop's and the start's",
         {{Step::kStopSent}, {Step::kLost, false, 2}, {Step::kStopSent}, {Step::kStatus, true}},
         false},
        {"a lost start's answer leaves a later stop to be answered by the next status",
         {{Step::kLost, false, 1}, {Step::kStopSent}, {Step::kStatus, true}},
         false},
        {"nothing lost changes nothing", {{Step::kStopSent}, {Step::kLost, false, 0}}, true},
};

TEST(ServiceRequestsTest, StatusesAnswerTheStartThenTheStopAndLostAnswersAreForgotten) {
    testing_support::ScopedLogCapture logs;  // forgetLost() logs each answer it forgets
    for (const RequestsCase& c : kRequestsCases) {
        SCOPED_TRACE(c.name);
        ServiceRequests requests;
        for (size_t i = 0; i < c.steps.size(); ++i) {
            const Step& step = c.steps[i];
            switch (step.kind) {
                case Step::kStatus:
                    EXPECT_EQ(requests.answerReceived(), step.answersStop) << "step " << i;
                    break;
                case Step::kStopSent:
                    requests.stopSent();
                    break;
                case Step::kLost:
                    requests.forgetLost(5, step.lost);
                    break;
            }
        }
        EXPECT_EQ(requests.stopOnItsWay(), c.stopOnItsWay);
    }
}

ServiceTable::Entry EntryRequesting(NimboStates::NimboStateControl state) {
    ServiceTable::Entry entry;
    entry.requestedState = state;
    return entry;
}

TEST(ServiceTableTest, AnswersForAllEntriesAndForgetsOnlyForThoseStillThere) {
    testing_support::ScopedLogCapture logs;
    ServiceTable table;
    EXPECT_TRUE(table.allRequest(NimboStates::SUSPEND));  // none asks otherwise
    EXPECT_TRUE(table.ids().empty());

    table.add(7, EntryRequesting(NimboStates::SUSPEND));
    table.add(3, EntryRequesting(NimboStates::SUSPEND));
    table.add(12, EntryRequesting(NimboStates::SUSPEND));
    EXPECT_EQ(table.ids(), (std::vector<int32_t>{3, 7, 12}));
    EXPECT_TRUE(table.allRequest(NimboStates::SUSPEND));
    EXPECT_FALSE(table.allRequest(NimboStates::STANDBY));
    table.entry(7).requestedState = NimboStates::STANDBY;
    EXPECT_FALSE(table.allRequest(NimboStates::SUSPEND));
    EXPECT_FALSE(table.allRequest(NimboStates::STANDBY));

    table.entry(3).requests.stopSent();
    table.entry(12).requests.stopSent();
    // Service 9 left the table before its answers were lost.
    table.forgetLostAnswers({{3, 1}, {9, 2}});
    EXPECT_FALSE(table.entry(3).requests.stopOnItsWay());
    EXPECT_TRUE(table.entry(12).requests.stopOnItsWay());
    EXPECT_FALSE(table.contains(9));
    EXPECT_EQ(table.size(), 3u);

    table.erase(7);
    EXPECT_EQ(table.ids(), (std::vector<int32_t>{3, 12}));
    EXPECT_TRUE(table.allRequest(NimboStates::SUSPEND));
}

}  // namespace
}  // namespace NimboManager
}  // namespace android
