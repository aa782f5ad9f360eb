// The timeline as Chrome trace-event JSON ({"traceEvents": [...]}), which the usual trace
// viewers open: sections as complete events ("X"), async slices as "b"/"e" pairs, counters
// ("C"), instants ("i") and the names of processes and threads ("M").
#pragma once

#include <nlohmann/json.hpp>
#include <string>

#include "Timeline.h"

namespace trace2timeline {

nlohmann::ordered_json ToChromeTraceJson(const Timeline& timeline, const std::string& source);

}  // namespace trace2timeline
