#include "PageBudget.h"

#include <algorithm>
#include <string>

#include "PageLook.h"
#include "TimelinePage.h"

namespace trace2timeline {
namespace page {

namespace {

// Merges the items of one row into at most |quota| (neighbours by start share a summary).
void Summarise(std::vector<Item>* items, size_t quota, int64_t span, const char* what) {
    if (items->size() <= quota) return;
    const int64_t width = std::max<int64_t>(span / static_cast<int64_t>(quota) + 1, 1);
    std::vector<Item> merged;
    merged.reserve(quota + 1);
    for (size_t i = 0; i < items->size();) {
        const int64_t bucket = (*items)[i].t0 / width;
        size_t end = i + 1;
        int64_t last = (*items)[i].t1;
        while (end < items->size() && (*items)[end].t0 / width == bucket) {
            last = std::max(last, (*items)[end].t1);
            ++end;
        }
        if (end == i + 1) {
            merged.push_back(std::move((*items)[i]));
        } else {
            Item summary;
            summary.t0 = (*items)[i].t0;
            summary.t1 = last;
            summary.row = (*items)[i].row;
            summary.label = std::to_string(end - i) + " " + what;
            summary.more = "drawn as one: the page draws at most " + std::to_string(kMaxPageItems) +
                           " items (the JSON has each); the first: " + (*items)[i].label;
            summary.color = kSummaryColor;
            summary.flags = kSummary;
            merged.push_back(std::move(summary));
        }
        i = end;
    }
    *items = std::move(merged);
}

// Keeps the lowest and the highest reading of each stretch of time, at most |quota| in all.
void SummariseSeries(Series* series, size_t quota, int64_t span) {
    auto& points = series->points;
    if (points.size() <= quota) return;
    const size_t buckets = std::max<size_t>(quota / 2, 1);
    const int64_t width = std::max<int64_t>(span / static_cast<int64_t>(buckets) + 1, 1);
    std::vector<std::pair<int64_t, int64_t>> kept;
    for (size_t i = 0; i < points.size();) {
        const int64_t bucket = points[i].first / width;
        size_t low = i;
        size_t high = i;
        size_t end = i;
        for (; end < points.size() && points[end].first / width == bucket; ++end) {
            if (points[end].second < points[low].second) low = end;
            if (points[end].second > points[high].second) high = end;
        }
        kept.push_back(points[std::min(low, high)]);
        if (low != high) kept.push_back(points[std::max(low, high)]);
        i = end;
    }
    points = std::move(kept);
}

}  // namespace

void ShareItemBudget(std::vector<Lane>* lanes, int64_t span) {
    struct List {
        size_t size;
        std::vector<Item>* items;
        Series* series;
        const char* what;
    };
    std::vector<List> lists;
    for (Lane& lane : *lanes) {
        for (auto& row : lane.rowItems) {
            lists.push_back({row.size(), &row, nullptr,
                             lane.kind == 'c'   ? "changes"
                             : lane.kind == 'm' ? "marks"
                                                : "sections"});
        }
        if (!lane.logs.empty())
            lists.push_back({lane.logs.size(), &lane.logs, nullptr, "log lines"});
        for (Series& series : lane.series) {
            lists.push_back({series.points.size(), nullptr, &series, nullptr});
        }
    }
    std::sort(lists.begin(), lists.end(),
              [](const List& a, const List& b) { return a.size < b.size; });
    size_t left = kMaxPageItems;
    for (size_t i = 0; i < lists.size(); ++i) {
        const size_t share = std::max<size_t>(left / (lists.size() - i), 1);
        const List& list = lists[i];
        if (list.items != nullptr) {
            Summarise(list.items, share, span, list.what);
            left -= std::min(left, list.items->size());
        } else {
            SummariseSeries(list.series, share, span);
            left -= std::min(left, list.series->points.size());
        }
    }
}

}  // namespace page
}  // namespace trace2timeline
