// The timeline as Chrome trace-event JSON ({"traceEvents": [...]}), which the usual trace
// viewers open: sections as complete events ("X"), async slices as "b"/"e" pairs, counters
// ("C"), instants ("i"), flows from a call to its serving section ("s"/"f", bound to the
// enclosing slices) and the names of processes and threads ("M"). Written as it goes, so a
// large trace costs no document in memory.
#pragma once

#include <ostream>
#include <string>

#include "Timeline.h"

namespace trace2timeline {

void WriteChromeTraceJson(const Timeline& timeline, const std::string& source, std::ostream& out);

}  // namespace trace2timeline
