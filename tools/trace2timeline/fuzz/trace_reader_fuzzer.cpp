// Feeds arbitrary bytes to the trace reader as a trace file, then builds the timeline and writes
// both outputs, as the program does with a damaged or hostile trace. Every message must come out
// printable, and the JSON must be whole.
#include <stddef.h>
#include <stdint.h>
#include <stdlib.h>

#include <sstream>
#include <string>

#include "ChromeTraceJson.h"
#include "Timeline.h"
#include "TimelinePage.h"
#include "TraceReader.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::istringstream input(std::string(reinterpret_cast<const char*>(data), size));
    const trace2timeline::Timeline timeline =
            trace2timeline::BuildTimeline(trace2timeline::ReadTrace(input));
    for (const trace2timeline::Problem& problem : timeline.problems.listed()) {
        for (const char c : problem.message) {
            if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) abort();
        }
    }
    std::ostringstream json;
    trace2timeline::WriteChromeTraceJson(timeline, "fuzz", json);
    if (json.str().rfind("}}\n") != json.str().size() - 3) abort();
    trace2timeline::PageOptions options;
    options.width = 400;
    volatile size_t pageSize = trace2timeline::RenderTimelinePage(timeline, options).size();
    (void)pageSize;
    return 0;
}
