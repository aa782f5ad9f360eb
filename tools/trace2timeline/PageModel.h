/*
 * The timeline page's lanes built from a timeline (see TimelinePage.h for what they are), within
 * the page's bounds on lanes, rows, series and items.
 */
#pragma once

#include <stddef.h>
#include <stdint.h>

#include <algorithm>
#include <string>
#include <vector>

#include "PageBudget.h"
#include "PageLanes.h"
#include "Timeline.h"
#include "TimelinePage.h"

namespace trace2timeline {
namespace page {

class PageModel {
  public:
    explicit PageModel(const Timeline& timeline) : mTimeline(timeline) {}

    void build() {
        counterLanes();
        instantLane();
        threadLanes();
        ShareItemBudget(&mLanes, span());
    }

    const Timeline& timeline() const { return mTimeline; }
    const std::vector<Lane>& lanes() const { return mLanes; }
    // The trace's length in microseconds, at least 1.
    int64_t span() const { return std::max<int64_t>(mTimeline.endUs - mTimeline.startUs, 1); }
    size_t lanesLeftOut() const { return mLanesLeftOut; }
    size_t rowsLeftOut() const { return mRowsLeftOut; }
    size_t seriesLeftOut() const { return mSeriesLeftOut; }

  private:
    int64_t rel(int64_t us) const { return us - mTimeline.startUs; }

    Lane& addLane(char kind, const std::string& label) {
        mLanes.emplace_back();
        mLanes.back().kind = kind;
        mLanes.back().label = label;
        if (kind != 'g' && kind != 'l') mLanes.back().rowItems.resize(1);
        return mLanes.back();
    }
    bool roomForLane() {
        if (mLanes.size() < kMaxPageLanes) return true;
        ++mLanesLeftOut;
        return false;
    }

    void counterLanes();
    void stateLane(const CounterTrack& counter, const std::string& label);
    void linesLane(const std::vector<const CounterTrack*>& counters, const std::string& label,
                   bool zones);
    void asyncLane(const AsyncTrack& track);
    void instantLane();
    void threadLanes();

    const Timeline& mTimeline;
    std::vector<Lane> mLanes;
    size_t mLanesLeftOut = 0;
    size_t mRowsLeftOut = 0;    // sections nested deeper than a lane's rows
    size_t mSeriesLeftOut = 0;  // zones past a lane's kMaxSeriesPerLane
};

}  // namespace page
}  // namespace trace2timeline
