/*
 * The timeline as one self-contained HTML page: the lanes as data and a small inline script that
 * draws them as SVG and lets one zoom (wheel, W/S, a range dragged with shift), pan (drag, A/D)
 * and search the slices by name; nothing is fetched. Lanes, top to bottom: the chip's state; one
 * lane per service (each async slice name); the clock mode and the thermal condition; the
 * thermal zones' readings; other counters; the instants as marks; then the threads of each
 * process name, one lane per role (see ThreadRoles.h), with their nested sections and the log lines
 * they wrote as marks. Arrows run from a client's call to the section serving it. Readings are
 * drawn as the steps they are: a value holds until the next one.
 *
 * The manager's counters "chip state", "clock mode" and "thermal condition" are drawn with the
 * names of their values; counters named "thermal zone <zone>" are millidegrees Celsius and share
 * one lane. Instants named "log <S> <tag>: <message>" are the programs' log lines (S the
 * severity letter, V D I W E F).
 *
 * The page's size is bounded whatever the trace: at most kMaxPageItems slices, segments,
 * readings and marks are drawn one by one; a row with more has its neighbours drawn as one
 * summary ("412 sections"). Lanes past kMaxPageLanes, rows past kMaxRowsPerLane and zones past
 * kMaxSeriesPerLane are counted, not drawn; the JSON output keeps everything.
 */
#pragma once

#include <stddef.h>

#include <string>

#include "Timeline.h"

namespace trace2timeline {

inline constexpr size_t kMaxPageItems = 100000;
inline constexpr size_t kMaxPageLanes = 400;
inline constexpr int kMaxRowsPerLane = 24;
inline constexpr size_t kMaxSeriesPerLane = 16;

struct PageOptions {
    std::string title = "Trace timeline";
    std::string source;  // the trace file, named on the page
    int width = 1200;    // pixels of the time axis at first
};

std::string RenderTimelinePage(const Timeline& timeline, const PageOptions& options);

// |text| with the characters that mean something in HTML and XML escaped, and control
// characters made blanks.
std::string EscapeXml(const std::string& text);

}  // namespace trace2timeline
