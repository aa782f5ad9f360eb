#include "PageLook.h"

#include <iterator>

#include "PageText.h"
#include "platform/CoprocessorTraceNames.h"

namespace trace2timeline {
namespace page {

namespace {

namespace names = platform::trace_names;

const std::vector<StateCounter>& StateCounters() {
    static const std::vector<StateCounter> counters = {
            {names::kChipState,
             {{"OFF", "#adb5bd"},
              {"SUSPEND", "#748ffc"},
              {"STANDBY", "#ffc078"},
              {"RESUME", "#69db7c"}}},
            {names::kClockMode,
             {{"Standby", "#ced4da"},
              {"Lower", "#a5d8ff"},
              {"MediumLow", "#74c0fc"},
              {"MediumHigh", "#4dabf7"},
              {"Functional", "#1c7ed6"},
              {"Unknown", "#e9ecef"}}},
            {names::kThermalCondition,
             {{"Low", "#8ce99a"},
              {"Medium", "#ffe066"},
              {"High", "#ffa94d"},
              {"Critical", "#ff6b6b"},
              {"Unknown", "#e9ecef"}}},
    };
    return counters;
}

const char* const kLineColors[] = {"#e03131", "#1971c2", "#2f9e44", "#f08c00",
                                   "#9c36b5", "#0c8599", "#c2255c", "#5c940d"};

}  // namespace

const StateCounter* FindStateCounter(const std::string& name) {
    for (const StateCounter& counter : StateCounters()) {
        if (name == counter.counter) return &counter;
    }
    return nullptr;
}

const char* LineColor(size_t index) {
    return kLineColors[index % std::size(kLineColors)];
}

const char* InstantColor(const std::string& name) {
    if (StartsWith(name, "fatal") || StartsWith(name, names::kFaultRecordPrefix) ||
        name.find("watchdog") != std::string::npos) {
        return "#e03131";
    }
    if (name.find("vote") != std::string::npos) return "#1971c2";
    return "#495057";
}

const char* LogColor(const std::string& name) {
    switch (name.size() > names::kLogPrefix.size() ? name[names::kLogPrefix.size()] : '?') {
        case 'F':
            return "#c2255c";
        case 'E':
            return "#e03131";
        case 'W':
            return "#f08c00";
        case 'I':
            return "#1971c2";
        default:
            return "#868e96";
    }
}

}  // namespace page
}  // namespace trace2timeline
