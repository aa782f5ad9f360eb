#include "ManagerModel.h"

#include <algorithm>
#include <functional>

namespace android {
namespace NimboManager {
namespace model {

namespace {

// The chip's error numbers the model's chip sends on its own.
constexpr int kChipAlreadyStarted = 1;
constexpr int kChipNotStarted = 4;

// Whether a switch from |from| to |to| asks the state device for a transition (and so meets an
// armed transition fault). A resume from standby only raises the clock; standby itself is a
// clock mode.
bool UsesStateDevice(Power from, Power to) {
    if (from == to) return false;
    switch (to) {
        case Power::kResume:
        case Power::kStandby:
            return from == Power::kSuspend || from == Power::kOff;
        case Power::kSuspend:
            return true;
        case Power::kOff:
            return false;
    }
    return false;
}

// One step in progress: whether a fatal error was reported during it. The restart runs once the
// step is over (the reboot thread waits for the manager lock).
struct Step {
    explicit Step(ModelState& state) : s(state) {}

    ModelState& s;
    bool fatal = false;
    // While set, the chip's answers are decided but held back, to come after the next call.
    bool holdAnswers = false;
    std::vector<std::function<void()>> heldAnswers;

    void answer(std::function<void()> delivery) {
        if (holdAnswers) {
            heldAnswers.push_back(std::move(delivery));
        } else {
            delivery();
        }
    }
    void deliverHeldAnswers() {
        for (auto& delivery : heldAnswers) delivery();
        heldAnswers.clear();
    }

    // The daemon's one road to a new chip state. False when the transition failed; the chip
    // then stays as it was and a fatal error is reported.
    bool switchTo(Power target) {
        // A resume of a parked chip that lost its power: with services in the table, their state
        // is lost, which is fatal; with none, the resume cold-boots the chip.
        const bool resumes = (target == Power::kResume || target == Power::kStandby) &&
                             (s.power == Power::kSuspend ||
                              (target == Power::kResume && s.power == Power::kStandby));
        if (s.off && resumes) {
            if (!s.table.empty()) {
                fatal = true;
                return false;
            }
            s.off = false;
        }
        if (UsesStateDevice(s.power, target) && s.transitionFault) {
            s.transitionFault = false;
            fatal = true;
            return false;
        }
        s.power = target;
        return true;
    }

    bool allRequest(Power power) const {
        return std::all_of(s.table.begin(), s.table.end(),
                           [&](const auto& entry) { return entry.second.requested == power; });
    }

    // After every status message for a service in the table.
    void reevaluate() {
        if (s.table.empty()) {
            switchTo(Power::kSuspend);
        } else if (allRequest(Power::kStandby)) {
            switchTo(Power::kStandby);
        } else if (allRequest(Power::kSuspend)) {
            switchTo(Power::kSuspend);
        }
    }

    // A status message from the chip. |ownerDead|: the owner's callback fails with a dead
    // object, which removes the entry on any callback. |ends|: the status ends the entry
    // whatever it says.
    void status(int service, int error, bool stopped, int exitCode, bool ownerDead = false,
                bool ends = false) {
        auto it = s.table.find(service);
        if (it == s.table.end()) return;  // not ours: dropped, nothing re-evaluated
        std::string event;
        if (error != 0) {
            event = "error " + std::to_string(TranslateChipError(error));
        } else if (stopped) {
            event = "stopped " + std::to_string(exitCode);
        } else {
            event = "started";
        }
        if (!ownerDead) s.callbacks[it->second.owner][service].push_back(event);
        if (ownerDead || ends || (error == 0 && stopped)) s.table.erase(it);
        reevaluate();
    }

    // The chip answers a start request (the channel is open: the daemon just resumed it).
    void chipStart(int service) {
        auto failing = s.failingStarts.find(service);
        int error = 0;
        if (failing != s.failingStarts.end()) {
            error = failing->second;
        } else if (s.running.count(service) != 0) {
            error = kChipAlreadyStarted;
        } else {
            s.running.insert(service);
        }
        answer([this, service, error] { status(service, error, false, 0); });
    }

    // The chip answers a stop request. "Not started" (a start it refused, a service that ended
    // while nobody could hear) takes the entry as STOPPED would: the client hears the error.
    void chipStop(int service, bool ownerDead) {
        if (s.running.erase(service) != 0) {
            answer([this, service, ownerDead] { status(service, 0, true, 0, ownerDead); });
        } else {
            answer([this, service, ownerDead] {
                status(service, kChipNotStarted, false, 0, ownerDead, true);
            });
        }
    }

    // The power cycle after a fatal error: every client in the table is told, the tables and
    // the chip are emptied, and the chip is parked suspended.
    void restartIfFatal() {
        if (!fatal) return;
        for (const auto& [service, entry] : s.table) {
            s.callbacks[entry.owner][service].push_back("error " +
                                                        std::to_string(static_cast<int>(kFatal)));
        }
        s.table.clear();
        s.dynamic.clear();
        s.running.clear();
        s.power = Power::kSuspend;
        s.off = false;
        ++s.restarts;
        fatal = false;
    }

    int vote(int service, Power power) {
        auto it = s.table.find(service);
        if (it == s.table.end()) return kNotStarted;
        it->second.requested = power;
        if (!allRequest(power)) return kOk;
        if (switchTo(power)) return kOk;
        return power == Power::kSuspend ? kSuspendFailed : kStandbyFailed;
    }

    int call(int client, Call call, int service) {
        switch (call) {
            case Call::kStart: {
                if (!IsDefinedService(service)) return kInvalidArgument;
                if (s.table.count(service) != 0) return kAlreadyStarted;
                const bool dynamic = s.dynamic.erase(service) != 0;
                if (!switchTo(Power::kResume)) return kResumeFailed;
                s.lastDynamic[service] = dynamic;
                s.table[service] = ServiceEntry{client, Power::kResume};
                chipStart(service);
                return kOk;
            }
            case Call::kStop: {
                auto it = s.table.find(service);
                if (it == s.table.end()) return kNotStarted;
                if (!switchTo(Power::kResume)) return kResumeFailed;
                it->second.requested = Power::kResume;
                chipStop(service, false);
                return kOk;
            }
            case Call::kSuspend:
                return vote(service, Power::kSuspend);
            case Call::kStandby:
                return vote(service, Power::kStandby);
            case Call::kResume: {
                auto it = s.table.find(service);
                if (it == s.table.end()) return kNotStarted;
                if (!switchTo(Power::kResume)) return kResumeFailed;
                it->second.requested = Power::kResume;
                return kOk;
            }
            case Call::kDynamic:
                if (service < 0) return kInvalidArgument;
                // Answered for any id, kept only for one a start can use.
                if (IsDefinedService(service)) s.dynamic.insert(service);
                return kOk;
        }
        return kOk;
    }
};

}  // namespace

const char* PowerName(Power power) {
    switch (power) {
        case Power::kOff:
            return "OFF";
        case Power::kSuspend:
            return "SUSPEND";
        case Power::kStandby:
            return "STANDBY";
        case Power::kResume:
            return "RESUME";
    }
    return "?";
}

const char* CallVerb(Call call) {
    switch (call) {
        case Call::kStart:
            return "start";
        case Call::kStop:
            return "stop";
        case Call::kSuspend:
            return "suspend";
        case Call::kStandby:
            return "standby";
        case Call::kResume:
            return "resume";
        case Call::kDynamic:
            return "dynamic";
    }
    return "?";
}

int TranslateChipError(int error) {
    static constexpr int kTable[] = {0, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 19};
    return error >= 0 && error < 15 ? kTable[error] : kUnknownError;
}

bool IsDefinedService(int service) {
    return (service >= 1 && service <= 7) || (service >= 100 && service <= 109) ||
           (service >= 10000 && service <= 10004);
}

const char* ChipStateFor(Power power) {
    switch (power) {
        case Power::kOff:
            return "off";
        case Power::kSuspend:
            return "suspend";
        case Power::kStandby:
        case Power::kResume:
            return "active";
    }
    return "?";
}

int ApplyCall(ModelState& s, int client, Call call, int service) {
    Step step{s};
    const int result = step.call(client, call, service);
    step.restartIfFatal();
    return result;
}

void ApplyKill(ModelState& s, int slot) {
    // The runtime tells the daemon once per service the client holds; each notice stops that
    // service as a stopService call would, and the answer finds the client dead. The order of
    // the notices changes nothing that settles.
    std::vector<int> owned;
    for (const auto& [service, entry] : s.table) {
        if (entry.owner == slot) owned.push_back(service);
    }
    Step step{s};
    for (int service : owned) {
        auto it = s.table.find(service);
        if (it == s.table.end()) continue;
        if (!step.switchTo(Power::kResume)) break;
        it->second.requested = Power::kResume;
        step.chipStop(service, true);
        if (step.fatal) break;
    }
    step.restartIfFatal();
    s.callbacks[slot].clear();
    ++s.generation[slot];
}

void ApplyFatalError(ModelState& s) {
    Step step{s};
    step.fatal = true;
    step.restartIfFatal();
}

void ApplyFailStarts(ModelState& s, int service, int error) {
    if (error == 0) {
        s.failingStarts.erase(service);
    } else {
        s.failingStarts[service] = error;
    }
}

void ApplyTransitionFault(ModelState& s) {
    s.transitionFault = true;
}

void ApplyPowerLoss(ModelState& s) {
    s.running.clear();
    s.off = true;
}

void ApplyUnnamedError(ModelState& s, int service, int error) {
    Step step{s};
    step.status(service, error, false, 0);
    step.restartIfFatal();
}

std::pair<int, int> ApplyVoteBeforeTheAnswer(ModelState& s, int client, Call first, int service,
                                             Call vote) {
    // A switch out of the active state waits for the answers in flight; they are handled after
    // the vote's call, whatever it switched.
    Step step{s};
    step.holdAnswers = true;
    const int firstResult = step.call(client, first, service);
    step.holdAnswers = false;
    const int voteResult = step.call(client, vote, service);
    step.deliverHeldAnswers();
    step.restartIfFatal();
    return {firstResult, voteResult};
}

void ApplyServiceExit(ModelState& s, int service, int exitCode) {
    if (s.running.erase(service) == 0) return;
    // Only an active chip with the manager's channel open can tell; otherwise the message is
    // lost and the daemon keeps the entry.
    if (s.power != Power::kResume) return;
    Step step{s};
    step.status(service, 0, true, exitCode);
    step.restartIfFatal();
}

}  // namespace model
}  // namespace NimboManager
}  // namespace android
