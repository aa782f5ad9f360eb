// The manager checked against its reference model (ManagerModel.h) over random sequences of
// calls from up to four clients, client deaths and chip faults: after every step the test waits
// until the system has settled and compares each call's result, the callbacks every client
// heard, the daemon's services, votes and pending launches (its dump), and the simulated chip's
// state and running services. RapidCheck shrinks a failing sequence and prints it as steps to
// replay by hand with nimboctl and nimbo_sim ctl.

#include "ManagerModel.h"

#include <gtest/gtest.h>
#include <rapidcheck.h>
#include <rapidcheck/state.h>
#include <signal.h>

#include <sstream>

#include "ModelCheck.h"
#include "ModelSystem.h"

using namespace std::chrono_literals;

namespace android {
namespace NimboManager {
namespace {

using model::Call;
using model::ModelState;
using Command = rc::state::Command<ModelState, ModelSystem>;

// Defined services a sequence uses, and one that is not defined. A status for an undefined id
// reads as service 1 in the message package: 1 is among them so that taking it for 1 shows.
const int kServices[] = {5, 6, 7, 101, 1};
constexpr int kUndefinedService = 9;

// How the printed steps are replayed.
constexpr const char* kReplayHelp =
        "Each step above is a shell line. To replay them, in the tree's root:\n"
        "  export DEVICE_ROOT=$(mktemp -d); cd $DEVICE_ROOT; b=<tree>/build/bin\n"
        "  $b/nimbo_sim --transition-ms 0 & $b/nimbomanagerd 2>daemon.log &\n"
        "  for n in 1 2 3 4; do mkfifo c$n; $b/nimboctl --wait shell <c$n >>c$n.out &\n"
        "      echo $! >c$n.pid; done\n"
        "  exec 11>c1 12>c2 13>c3 14>c4   # one writer each keeps the client shells reading\n"
        "then paste the steps, and read c1.out ... c4.out and `$b/nimboctl dump`.\n";

// Fails the sequence with |message|; but when the daemon found the chip too slow in it (a host too
// loaded to answer a channel open within 100 ms or a heartbeat within 2.5 s), the sequence is set
// aside instead: the daemon then answers a slow chip rightly in ways the model does not describe.
void Disagree(ModelSystem& sut, const std::string& message) {
    if (sut.chipTooSlow()) MODEL_SET_ASIDE();
    MODEL_FAIL(message);
}

void Settle(const ModelState& expected, ModelSystem& sut, const std::string& step) {
    const Observation want = Expected(expected, sut.extraRestarts());
    Observation got;
    // How long the last look took, for the failure message: the dump waits for the manager lock,
    // so a long look tells of a call or a restart that held it.
    std::chrono::milliseconds lookTook(0);
    bool same = WaitForSettled(
            [&] {
                const auto start = std::chrono::steady_clock::now();
                got = sut.observe();
                lookTook = std::chrono::duration_cast<std::chrono::milliseconds>(
                        std::chrono::steady_clock::now() - start);
                return got == want;
            },
            5s);
    // Nothing more may come: every status message the chip sent has been handled.
    if (same) {
        same = sut.barrier(expected.power == model::Power::kResume);
        got = sut.observe();
        same = same && got == want;
    }
    if (!same) {
        Disagree(sut, "after `" + step + "` the system and the model disagree.\n--- model:\n" +
                              want.describe() + "--- system (looked at in " +
                              std::to_string(lookTook.count()) + " ms):\n" + got.describe() +
                              "--- recent log:\n" + sut.recentLog());
    }
}

std::string Shown(const Command& command) {
    std::ostringstream out;
    command.show(out);
    return out.str();
}

// A client's call.
class CallCommand : public Command {
  public:
    explicit CallCommand(const ModelState& s)
        : mSlot(*rc::gen::inRange(0, s.clients())),
          mCall(*rc::gen::weightedElement<Call>({{30, Call::kStart},
                                                 {15, Call::kStop},
                                                 {15, Call::kSuspend},
                                                 {10, Call::kStandby},
                                                 {10, Call::kResume},
                                                 {8, Call::kDynamic}})) {
        std::vector<int> pool(std::begin(kServices), std::end(kServices));
        pool.push_back(kUndefinedService);
        if (mCall == Call::kDynamic) pool.push_back(-1);
        mService = *rc::gen::elementOf(pool);
    }

    void checkPreconditions(const ModelState& s) const override { RC_PRE(mSlot < s.clients()); }
    void apply(ModelState& s) const override { model::ApplyCall(s, mSlot, mCall, mService); }
    void run(const ModelState& s0, ModelSystem& sut) const override {
        ModelState s1 = s0;
        const int expected = model::ApplyCall(s1, mSlot, mCall, mService);
        const int got = sut.call(mSlot, mCall, mService);
        if (got != expected) {
            Disagree(sut, "`" + Shown(*this) + "` returned " + std::to_string(got) +
                                  ", the model says " + std::to_string(expected) +
                                  "\n--- recent log:\n" + sut.recentLog());
        }
        Settle(s1, sut, Shown(*this));
    }
    void show(std::ostream& os) const override {
        os << "echo '" << model::CallVerb(mCall) << " " << mService << "' >&" << 11 + mSlot
           << "   # client " << mSlot + 1;
    }

  private:
    int mSlot;
    Call mCall;
    int mService = 0;
};

// A client killed (SIGKILL) and a fresh one started in its place; now and then right after a
// start of its own, before the chip's answer can have reached it, so that the answer may find the
// client dead.
class KillCommand : public Command {
  public:
    explicit KillCommand(const ModelState& s)
        : mSlot(*rc::gen::inRange(0, s.clients())),
          mStartFirst(*rc::gen::weightedElement<int>(
                  {{7, 0}, {1, kServices[0]}, {1, kServices[1]}, {1, kServices[3]}})) {
        checkPreconditions(s);
    }

    void checkPreconditions(const ModelState& s) const override {
        RC_PRE(mSlot < s.clients());
        // How many transitions the races of an early death make is not certain: no transition
        // fault may wait for one.
        RC_PRE(mStartFirst == 0 || !s.transitionFault);
    }
    void apply(ModelState& s) const override {
        if (mStartFirst != 0) model::ApplyCall(s, mSlot, Call::kStart, mStartFirst);
        model::ApplyKill(s, mSlot);
    }
    void run(const ModelState& s0, ModelSystem& sut) const override {
        ModelState s1 = s0;
        if (mStartFirst != 0) {
            const int expected = model::ApplyCall(s1, mSlot, Call::kStart, mStartFirst);
            const int got = sut.call(mSlot, Call::kStart, mStartFirst);
            if (got != expected) {
                Disagree(sut, "`" + Shown(*this) + "`: the start returned " + std::to_string(got) +
                                      ", the model says " + std::to_string(expected));
            }
        }
        model::ApplyKill(s1, mSlot);
        sut.kill(mSlot);
        Settle(s1, sut, Shown(*this));
    }
    void show(std::ostream& os) const override {
        const int n = mSlot + 1;
        if (mStartFirst != 0) os << "echo 'start " << mStartFirst << "' >&" << 10 + n << "; ";
        os << "kill -9 $(cat c" << n << ".pid); $b/nimboctl shell <c" << n << " >>c" << n
           << ".out & echo $! >c" << n << ".pid   # client " << n << " killed and replaced";
    }

  private:
    int mSlot;
    int mStartFirst;  // 0: no start first
};

// A fault of the chip, through the simulator's control commands.
class FaultCommand : public Command {
  public:
    enum Kind {
        kEvent,
        kCrash,
        kFailStarts,
        kTransitionFault,
        kStatusDelay,
        kServiceExit,
        kPowerLoss,
        kUnknownService,
        kUnnamedError,
    };

    explicit FaultCommand(const ModelState& s)
        : mKind(*rc::gen::weightedElement<Kind>({{2, kEvent},
                                                 {2, kCrash},
                                                 {5, kFailStarts},
                                                 {3, kTransitionFault},
                                                 {2, kStatusDelay},
                                                 {4, kServiceExit},
                                                 {2, kPowerLoss},
                                                 {2, kUnknownService},
                                                 {2, kUnnamedError}})) {
        switch (mKind) {
            case kFailStarts:
                mService = *rc::gen::elementOf(
                        std::vector<int>(std::begin(kServices), std::end(kServices)));
                mValue = *rc::gen::element(0, 0, 3, 9);
                break;
            case kStatusDelay:
                mValue = *rc::gen::element(0, 30);
                break;
            case kServiceExit:
                RC_PRE(!s.running.empty());
                mService = *rc::gen::elementOf(s.running);
                mValue = *rc::gen::inRange(0, 3);
                break;
            case kUnknownService:
                mService = *rc::gen::element(kUndefinedService, 10005, 200);
                mValue = *rc::gen::element(0, 1);  // started, stopped
                break;
            case kUnnamedError: {
                RC_PRE(!s.table.empty());
                std::vector<int> started;
                for (const auto& [service, entry] : s.table) started.push_back(service);
                mService = *rc::gen::elementOf(started);
                mValue = *rc::gen::element(15, 127);
                break;
            }
            default:
                break;
        }
        checkPreconditions(s);
    }

    void checkPreconditions(const ModelState& s) const override {
        switch (mKind) {
            case kEvent:
            case kCrash:
            case kTransitionFault:
                // One fault on the power path at a time: which transition meets it is then
                // certain.
                RC_PRE(!s.transitionFault);
                break;
            case kServiceExit:
                RC_PRE(s.running.count(mService) != 0);
                break;
            case kPowerLoss:
                // Lost while parked suspended (standby needs a suspend request the chip can no
                // longer take); the restart it leads to powers the chip on, which must not meet a
                // transition fault.
                RC_PRE(s.power == model::Power::kSuspend && !s.off && !s.transitionFault);
                break;
            case kUnknownService:
                RC_PRE(s.power == model::Power::kResume);  // the channel is open
                break;
            case kUnnamedError:
                RC_PRE(s.power == model::Power::kResume && s.table.count(mService) != 0);
                break;
            default:
                break;
        }
        if (mKind == kTransitionFault) RC_PRE(!s.off);
    }
    void apply(ModelState& s) const override {
        switch (mKind) {
            case kEvent:
            case kCrash:
                model::ApplyFatalError(s);
                break;
            case kFailStarts:
                model::ApplyFailStarts(s, mService, mValue);
                break;
            case kTransitionFault:
                model::ApplyTransitionFault(s);
                break;
            case kStatusDelay:
                s.statusDelayMs = mValue;  // answers come later; nothing a settled system shows
                break;
            case kServiceExit:
                model::ApplyServiceExit(s, mService, mValue);
                break;
            case kPowerLoss:
                model::ApplyPowerLoss(s);
                break;
            case kUnknownService:
                break;  // dropped
            case kUnnamedError:
                model::ApplyUnnamedError(s, mService, mValue);
                break;
        }
    }
    void run(const ModelState& s0, ModelSystem& sut) const override {
        ModelState s1 = s0;
        apply(s1);
        std::string reply;
        // A service ends on a chip whose channel is closed all the same; only its message is
        // lost, and the command says so.
        const bool mayFail = mKind == kServiceExit && s0.power != model::Power::kResume;
        if (!sut.control(words(), &reply) && !mayFail) {
            MODEL_FAIL("`" + Shown(*this) + "` refused: " + reply);
        }
        Settle(s1, sut, Shown(*this));
    }
    void show(std::ostream& os) const override {
        os << "$b/nimbo_sim ctl";
        for (const auto& word : words()) os << " " << word;
    }

  private:
    std::vector<std::string> words() const {
        switch (mKind) {
            case kEvent:
                return {"event", "1"};
            case kCrash:
                return {"crash", "1"};
            case kFailStarts:
                return {"service-fail", std::to_string(mService), std::to_string(mValue)};
            case kTransitionFault:
                return {"fail", "set-state", "EIO", "1"};
            case kStatusDelay:
                return {"set", "status-delay-ms", std::to_string(mValue)};
            case kServiceExit:
                return {"service-exit", std::to_string(mService), std::to_string(mValue)};
            case kPowerLoss:
                return {"state", "off"};
            case kUnknownService:
                if (mValue == 0) return {"send-status", std::to_string(mService), "started"};
                return {"send-status", std::to_string(mService), "stopped", "0"};
            case kUnnamedError:
                return {"send-status", std::to_string(mService), "error", std::to_string(mValue)};
        }
        return {};
    }

    Kind mKind;
    int mService = 0;
    int mValue = 0;
};

// A start or stop, then the same client's suspend or standby vote for the service before the chip
// has answered the first: the chip's answers are delayed for the step (|delayMs|, longer than the
// time between the two calls, shorter than the daemon's wait for answers in flight).
class VoteBeforeTheAnswerCommand : public Command {
  public:
    VoteBeforeTheAnswerCommand(const ModelState& s, int delayMs)
        : mSlot(*rc::gen::inRange(0, s.clients())),
          mFirst(*rc::gen::element(Call::kStart, Call::kStop)),
          mVote(*rc::gen::element(Call::kSuspend, Call::kStandby)),
          mDelayMs(delayMs) {
        std::vector<int> pool;
        if (mFirst == Call::kStop) {
            for (const auto& [service, entry] : s.table) pool.push_back(service);
        }
        if (pool.empty()) pool.assign(std::begin(kServices), std::end(kServices));
        mService = *rc::gen::elementOf(pool);
        checkPreconditions(s);
    }

    void checkPreconditions(const ModelState& s) const override {
        RC_PRE(mSlot < s.clients());
        // A restart reported by either call would race the other's answer.
        RC_PRE(!s.transitionFault && !s.off);
    }
    void apply(ModelState& s) const override {
        model::ApplyVoteBeforeTheAnswer(s, mSlot, mFirst, mService, mVote);
    }
    void run(const ModelState& s0, ModelSystem& sut) const override {
        ModelState s1 = s0;
        const auto [first, vote] =
                model::ApplyVoteBeforeTheAnswer(s1, mSlot, mFirst, mService, mVote);
        std::string reply;
        if (!sut.control({"set", "status-delay-ms", std::to_string(mDelayMs)}, &reply)) {
            MODEL_FAIL("the status delay was refused: " + reply);
        }
        const int gotFirst = sut.call(mSlot, mFirst, mService);
        const int gotVote = sut.call(mSlot, mVote, mService);
        if (gotFirst != first) {
            Disagree(sut, "`" + Shown(*this) + "`: the " + model::CallVerb(mFirst) + " returned " +
                                  std::to_string(gotFirst) + ", the model says " +
                                  std::to_string(first) + "\n--- recent log:\n" + sut.recentLog());
        }
        if (gotVote != vote) {
            // The answer to a stop overtook the vote after all (the host was too slow for the
            // delay): the entry was gone when the vote came.
            if (mFirst == Call::kStop && vote == model::kOk && gotVote == model::kNotStarted) {
                MODEL_SET_ASIDE();
            }
            Disagree(sut, "`" + Shown(*this) + "`: the " + model::CallVerb(mVote) + " returned " +
                                  std::to_string(gotVote) + ", the model says " +
                                  std::to_string(vote) + "\n--- recent log:\n" + sut.recentLog());
        }
        Settle(s1, sut, Shown(*this));
        if (!sut.control({"set", "status-delay-ms", std::to_string(s0.statusDelayMs)}, &reply)) {
            MODEL_FAIL("the status delay was refused: " + reply);
        }
    }
    void show(std::ostream& os) const override {
        const int fd = 11 + mSlot;
        os << "$b/nimbo_sim ctl set status-delay-ms " << mDelayMs << "; echo '"
           << model::CallVerb(mFirst) << " " << mService << "' >&" << fd << "; echo '"
           << model::CallVerb(mVote) << " " << mService << "' >&" << fd
           << "; sleep 1; $b/nimbo_sim ctl set status-delay-ms <as before>   # client " << mSlot + 1
           << ", the vote before the chip's answer";
    }

  private:
    int mSlot;
    Call mFirst;
    Call mVote;
    int mDelayMs;
    int mService = 0;
};

template <typename T>
struct Type {
    using type = T;
};

struct Sequence {
    bool faults;
    std::unique_ptr<ModelSystem> (*make)();
    // How long the chip holds its answers for a vote that must come before them: longer than
    // one call after another takes on this system.
    int answerDelayMs;
};

// One random sequence: the number of clients, the steps, each checked as it is applied.
void CheckSequence(const Sequence& config) {
    const int clients = *rc::gen::inRange(1, 5);
    const ModelState initial(clients);
    const bool faults = config.faults;
    const int answerDelayMs = config.answerDelayMs;
    const auto generate = [faults, answerDelayMs](const ModelState& s) {
        using Gen = rc::Gen<std::shared_ptr<const Command>>;
        auto make = [s](auto tag) {
            using C = typename decltype(tag)::type;
            return rc::gen::exec(
                    [s] { return std::shared_ptr<const Command>(std::make_shared<C>(s)); });
        };
        const Gen calls = make(Type<CallCommand>());
        const Gen kills = make(Type<KillCommand>());
        if (!faults)
            return rc::gen::weightedOneOf<std::shared_ptr<const Command>>(
                    {{20, calls}, {2, kills}});
        const Gen votesBeforeAnswers = rc::gen::exec([s, answerDelayMs] {
            return std::shared_ptr<const Command>(
                    std::make_shared<VoteBeforeTheAnswerCommand>(s, answerDelayMs));
        });
        return rc::gen::weightedOneOf<std::shared_ptr<const Command>>(
                {{20, calls},
                 {2, kills},
                 {5, make(Type<FaultCommand>())},
                 {1, votesBeforeAnswers}});
    };
    const auto commands = *rc::state::gen::commands(initial, generate);
    std::unique_ptr<ModelSystem> sut = config.make();
    std::string error;
    if (!sut->start(clients, &error)) MODEL_FAIL(error);
    rc::state::runAll(commands, initial, *sut);
}

// The printed counterexample lists the steps; say how to replay them.
class ModelTest : public ::testing::Test {
  protected:
    void TearDown() override {
        if (HasFailure()) std::cout << kReplayHelp;
    }
};

TEST_F(ModelTest, InProcessCallsAndDeaths) {
    CheckModelProperty(
            [] {
                CheckSequence({false, MakeInProcessSystem, 20});
            },
            ModelCheckDefaults{1, 60, 30});
}

TEST_F(ModelTest, InProcessWithChipFaults) {
    CheckModelProperty(
            [] {
                CheckSequence({true, MakeInProcessSystem, 20});
            },
            ModelCheckDefaults{2, 100, 40});
}

TEST_F(ModelTest, AcrossProcesses) {
    signal(SIGPIPE, SIG_IGN);
    CheckModelProperty(
            [] {
                CheckSequence({true, MakeProcessSystem, 100});
            },
            ModelCheckDefaults{3, 8, 25});
}

}  // namespace
}  // namespace NimboManager
}  // namespace android
