/*
 * The timeline as one self-contained HTML page: inline SVG, no script, nothing fetched. Lanes,
 * top to bottom: the chip's state; one lane per service (each async slice name); the clock mode
 * and the thermal condition; the thermal zones' readings as lines; other counters as lines; the
 * instants as marks; then each process's threads with their nested sections. A time axis runs
 * along the top, and every slice, segment, reading and mark has a hover title.
 *
 * The manager's counters "chip state", "clock mode" and "thermal condition" are drawn with the
 * names of their values; counters named "thermal zone <zone>" are millidegrees Celsius and share
 * one lane.
 */
#pragma once

#include <string>

#include "Timeline.h"

namespace trace2timeline {

struct PageOptions {
    std::string title = "Trace timeline";
    std::string source;  // the trace file, named on the page
    int width = 1200;    // pixels of the time axis
};

std::string RenderTimelinePage(const Timeline& timeline, const PageOptions& options);

// |text| with the characters that mean something in HTML and XML escaped, and control
// characters made blanks.
std::string EscapeXml(const std::string& text);

}  // namespace trace2timeline
