#pragma once

// The stress scenario's iteration count, from the arguments the test framework left once it took
// its own flags.
namespace nimbo_power_test {

constexpr int kDefaultIterationCount = 100000;

// With exactly one argument (argc == 2), that argument is the count and must be a whole number
// from 1 up, written in decimal digits alone; any other number of arguments gives the default.
// Returns 0 and sets |*count|, or -EINVAL (|*count| untouched) for a count that is refused: a
// stress run that an operator believes did N cycles must not pass after none.
int ParseIterationCount(int argc, const char* const* argv, int* count);

}  // namespace nimbo_power_test
