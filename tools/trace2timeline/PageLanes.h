/*
 * What the timeline page draws, before it is written out: lanes of items (slices, state segments,
 * marks) and of series (readings). Times are microseconds from the first event.
 */
#pragma once

#include <stdint.h>

#include <string>
#include <utility>
#include <vector>

namespace trace2timeline {
namespace page {

// An item's flags.
constexpr int kUnfinished = 1;  // a slice the trace ends before it does
constexpr int kSummary = 2;     // neighbours drawn as one

struct Item {
    int64_t t0 = 0;
    int64_t t1 = 0;
    int row = 0;
    std::string label;  // drawn inside, when it fits
    std::string head;   // the hover text's first line, when not the label
    std::string more;   // the hover text's last lines
    std::string color;  // empty: a colour of the label's own
    int flags = 0;      // kUnfinished, kSummary
    long flowEnd = -1;  // the flow end this slice is, if any
};
struct Series {
    std::string name;
    std::string color;
    std::vector<std::pair<int64_t, int64_t>> points;
};

struct Lane {
    char kind = 'g';  // 'g' group heading, 's' slices, 'c' state segments, 'l' lines, 'm' marks
    std::string label;
    std::string note;  // the hover text of the lane's label
    int rows = 1;
    std::vector<std::vector<Item>> rowItems;  // 's', 'c', 'm': by row, each by start
    std::vector<Item> logs;                   // 's': the log lines of its threads
    std::vector<Series> series;               // 'l'
    double scale = 1;                         // 'l': a reading / scale is drawn
    std::string unit;                         // 'l'
    int height = 0;                           // 'l'
};

}  // namespace page
}  // namespace trace2timeline
