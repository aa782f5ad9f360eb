// The colours of the timeline page and the names it gives the values of the manager's state
// counters.
#pragma once

#include <stddef.h>

#include <string>
#include <string_view>
#include <vector>

namespace trace2timeline {
namespace page {

// A summary of items drawn as one.
inline constexpr const char* kSummaryColor = "#ced4da";

// The manager's counters whose values have names.
struct NamedValue {
    const char* name;
    const char* color;
};
struct StateCounter {
    std::string_view counter;
    std::vector<NamedValue> values;  // by value, from 0
};
// The counter called |name|, or nullptr when its values have no names.
const StateCounter* FindStateCounter(const std::string& name);

// The colour of the |index|th series of a lane.
const char* LineColor(size_t index);
// An instant's colour by what it reports.
const char* InstantColor(const std::string& name);
// A log line's colour by its severity letter ("log E tag: message").
const char* LogColor(const std::string& name);

}  // namespace page
}  // namespace trace2timeline
