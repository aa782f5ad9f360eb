#include "IterationCount.h"

#include <errno.h>
#include <gtest/gtest.h>

#include <vector>

namespace nimbo_power_test {
namespace {

// The arguments as the test framework leaves them: the program's name first.
int Parse(std::vector<const char*> args, int* count) {
    args.insert(args.begin(), "nimbo_power_test");
    return ParseIterationCount(static_cast<int>(args.size()), args.data(), count);
}

TEST(IterationCountTest, OneWholePositiveNumberIsTheCount) {
    struct Case {
        const char* arg;
        int count;
    };
    for (const Case& c :
         {Case{"5", 5}, Case{"1", 1}, Case{"0100", 100}, Case{"2147483647", 2147483647}}) {
        int count = -1;
        EXPECT_EQ(Parse({c.arg}, &count), 0) << c.arg;
        EXPECT_EQ(count, c.count) << c.arg;
    }
}

TEST(IterationCountTest, NoArgumentOrSeveralGiveTheDefault) {
    for (const std::vector<const char*>& args :
         {std::vector<const char*>{}, {"5", "6"}, {"abc", "-3", "7x"}}) {
        int count = -1;
        EXPECT_EQ(Parse(args, &count), 0) << args.size();
        EXPECT_EQ(count, 100000) << args.size();
    }
}

TEST(IterationCountTest, ACountThatIsNotAWholePositiveNumberIsRefused) {
    for (const char* arg : {"0", "-3", "abc", "7x", "", " 5", "+5", "5 ", "1e3", "2147483648",
                            "--gtest_also_run_disabled_tests"}) {
        int count = -1;
        EXPECT_EQ(Parse({arg}, &count), -EINVAL) << "'" << arg << "'";
        EXPECT_EQ(count, -1) << "'" << arg << "'";
    }
}

}  // namespace
}  // namespace nimbo_power_test
