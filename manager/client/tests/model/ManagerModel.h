/*
 * A reference model of the manager's power arbitration and service lifecycle, written from the
 * interface's documented behaviour and not from the daemon's code: the started services and the
 * client that owns each, the state each service asks for, the chip state those votes imply, the
 * result of every call, and the callbacks each client must receive.
 *
 * It also models the simulated chip's side of the manager channel, as far as the daemon's
 * behaviour depends on it: which services run on the chip, the starts it fails on purpose, and a
 * power transition that fails once.
 *
 * The model applies one step at a time and assumes the system settles between steps: every
 * status message a step causes has been handled before the next step begins.
 */
#pragma once

#include <functional>
#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace android {
namespace NimboManager {
namespace model {

// The chip's state as the daemon sees it, and the state a service asks for.
enum class Power { kOff = 0, kSuspend = 1, kStandby = 2, kResume = 3 };
const char* PowerName(Power power);

// Interface results the model produces (the numbering of the interface).
enum Result : int {
    kOk = 0,
    kUnknownError = 1,
    kAlreadyStarted = 4,
    kNotStarted = 7,
    kResumeFailed = 10,
    kSuspendFailed = 11,
    kFatal = 12,
    kStandbyFailed = 16,
    kInvalidArgument = 18,
};

// The interface calls a client makes.
enum class Call { kStart, kStop, kSuspend, kStandby, kResume, kDynamic };
const char* CallVerb(Call call);  // as nimboctl names it

// The chip's own error numbers translated into interface results; one the message package cannot
// name (above 14) is UNKNOWN_ERROR.
int TranslateChipError(int error);
// Whether |service| is one of the defined service identifiers.
bool IsDefinedService(int service);

struct ServiceEntry {
    int owner = 0;  // client slot
    Power requested = Power::kResume;
};

// What a client has heard, per service, in order. Events read "started", "stopped N",
// "error N". The order across services is fixed only where one message causes one callback; a
// fatal restart tells every client in the table's own order, so clients are compared service by
// service.
using ClientCallbacks = std::map<int, std::vector<std::string>>;

struct ModelState {
    explicit ModelState(int clients = 1) : callbacks(clients), generation(clients, 0) {}

    // The daemon.
    Power power = Power::kSuspend;
    std::map<int, ServiceEntry> table;
    std::set<int> dynamic;  // pending dynamic launches
    int restarts = 0;       // fatal restarts completed
    // The chip.
    std::set<int> running;
    std::map<int, int> failingStarts;  // service -> error its starts are answered with
    bool transitionFault = false;      // the next state-device transition fails
    bool off = false;                  // lost its power while the daemon had it parked
    int statusDelayMs = 0;             // before the chip answers a start or stop
    std::map<int, bool> lastDynamic;   // the dynamic flag of the last start request per service
    // The clients, by slot; a killed client's slot holds its successor.
    std::vector<ClientCallbacks> callbacks;
    std::vector<int> generation;  // bumped when a slot's client is killed and replaced

    int clients() const { return static_cast<int>(callbacks.size()); }
};

// One step of the model. Each returns what the daemon must return to the caller (for calls).
int ApplyCall(ModelState& s, int client, Call call, int service);
// The client in |slot| is killed and replaced by a fresh one.
void ApplyKill(ModelState& s, int slot);
// A fatal chip error (an error event, or a crash that also powers the chip off).
void ApplyFatalError(ModelState& s);
// The chip answers starts of |service| with |error| from now on (0: starts succeed again).
void ApplyFailStarts(ModelState& s, int service, int error);
// The next state-device transition (resume from suspend, suspend, power off or on) fails.
void ApplyTransitionFault(ModelState& s);
// A running |service| exits on its own with |exitCode|.
void ApplyServiceExit(ModelState& s, int service, int exitCode);
// The suspended chip loses its power, without an error event: its services are gone.
void ApplyPowerLoss(ModelState& s);
// The chip reports an error the message package cannot name (above 14) for |service|.
void ApplyUnnamedError(ModelState& s, int service, int error);
// A start or stop (|first|) of |service| from |client|, then that client's vote (suspend or
// standby) for the same service before the chip has answered the first. Returns both results.
std::pair<int, int> ApplyVoteBeforeTheAnswer(ModelState& s, int client, Call first, int service,
                                             Call vote);

// The chip's power state in the simulator that a daemon state implies, as the simulator's
// "status" names it ("off", "active", "suspend").
const char* ChipStateFor(Power power);

}  // namespace model
}  // namespace NimboManager
}  // namespace android
