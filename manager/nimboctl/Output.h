// nimboctl's standard output, shared by the main thread and the threads that deliver callbacks:
// each line and each dump arrives whole.
#pragma once

#include <string>

namespace nimboctl {

// |line| and a newline on standard output.
void Say(const std::string& line);
// |text| as it is on standard output, flushed.
void Print(const std::string& text);
// |line| and a newline on standard error, after all standard output so far.
void SayError(const std::string& line);

}  // namespace nimboctl
