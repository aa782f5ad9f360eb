// Runs a RapidCheck property as a GoogleTest case with a bounded number of sequences and a fixed
// seed, unless RC_PARAMS names its own ("seed=7 max_success=5000" in a soak). Prints one line a
// soak can count: "model: <test>: <n> sequences passed, seed <seed>", or "... failed after <n>
// sequences, seed <seed>" with the shrunk sequence; sequences set aside are counted before the
// seed: "(<k> set aside: <reason>)".
#pragma once

#include <gtest/gtest.h>
#include <rapidcheck.h>
#include <stdlib.h>

#include <iostream>
#include <sstream>
#include <string>

namespace android {
namespace NimboManager {

// The first disagreement a run met, kept for its report: when a disagreement does not come back
// as the sequence is shrunk and run again, RapidCheck's own description of the last run says
// nothing of it.
inline std::string& FirstModelFailure() {
    static std::string* failure = new std::string();
    return *failure;
}

// Fails the current sequence with |message|, keeping it if it is the run's first.
#define MODEL_FAIL(message)                                                  \
    do {                                                                     \
        const std::string modelFailure = (message);                          \
        if (FirstModelFailure().empty()) FirstModelFailure() = modelFailure; \
        RC_FAIL(modelFailure);                                               \
    } while (false)

// Sequences set aside in this run: a disagreement the host, not the daemon, is to blame for
// (see ModelSystem::chipTooSlow, and a chip's answer that came before the vote a step sent ahead
// of it). They count as RapidCheck's discards: neither passed nor failed.
constexpr const char* kSetAsideReason =
        "a channel open or the watchdog timed out, or an answer overtook a vote";

inline int& SetAsideSequences() {
    static int count = 0;
    return count;
}

#define MODEL_SET_ASIDE()            \
    do {                             \
        ++SetAsideSequences();       \
        RC_DISCARD(kSetAsideReason); \
    } while (false)

struct ModelCheckDefaults {
    uint64_t seed = 1;
    int sequences = 100;  // max_success
    int longest = 30;     // max_size: sequences grow up to about this many steps
};

template <typename Testable>
void CheckModelProperty(Testable&& testable, const ModelCheckDefaults& defaults) {
    using namespace rc::detail;
    const char* env = getenv("RC_PARAMS");
    const std::string given = env != nullptr ? env : "";
    TestParams params = configuration().testParams;
    if (given.find("seed=") == std::string::npos) params.seed = defaults.seed;
    if (given.find("max_success=") == std::string::npos) params.maxSuccess = defaults.sequences;
    if (given.find("max_size=") == std::string::npos) params.maxSize = defaults.longest;

    FirstModelFailure().clear();
    SetAsideSequences() = 0;
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    TestMetadata metadata;
    metadata.id = std::string(info->test_suite_name()) + "/" + info->name();
    metadata.description = info->name();
    const TestResult result = checkTestable(std::forward<Testable>(testable), metadata, params);

    const std::string name = metadata.id;
    const std::string setAside = SetAsideSequences() == 0
                                         ? ""
                                         : " (" + std::to_string(SetAsideSequences()) +
                                                   " set aside: " + kSetAsideReason + ")";
    if (result.template is<SuccessResult>()) {
        std::cout << "model: " << name << ": " << result.template get<SuccessResult>().numSuccess
                  << " sequences passed" << setAside << ", seed " << params.seed << std::endl;
        return;
    }
    std::ostringstream message;
    printResultMessage(result, message);
    int passed = 0;
    if (result.template is<FailureResult>())
        passed = result.template get<FailureResult>().numSuccess;
    std::cout << "model: " << name << ": failed after " << passed << " sequences" << setAside
              << ", seed " << params.seed << std::endl;
    FAIL() << message.str() << "\nThe first disagreement of the run:\n"
           << FirstModelFailure() << "\nReplay: RC_PARAMS=\"seed=" << params.seed
           << " max_success=" << params.maxSuccess << " max_size=" << params.maxSize
           << "\" with the same test.";
}

}  // namespace NimboManager
}  // namespace android
