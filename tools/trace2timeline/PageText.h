// How the timeline page writes numbers, durations and names.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include <string>
#include <string_view>

namespace trace2timeline {
namespace page {

// |value| through a printf |format| that takes one double.
std::string Format(const char* format, double value);
// "250 µs", "1.500 ms", "2.000 s".
std::string Duration(int64_t us);
// Seconds with six decimals: "12.000500 s".
std::string Offset(int64_t us);

// A name as the page shows it: at most kMaxPageText bytes (cut where a UTF-8 character starts),
// so long names cannot make the page large; the JSON keeps them whole. |buffer| holds a cut
// copy.
inline constexpr size_t kMaxPageText = 240;
std::string_view Clipped(std::string_view text, std::string* buffer);

bool StartsWith(std::string_view text, std::string_view prefix);
// "service 10" after "service 9".
bool NaturalLess(const std::string& a, const std::string& b);

}  // namespace page
}  // namespace trace2timeline
