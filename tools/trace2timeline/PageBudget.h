/*
 * The timeline page's bound on what it draws one by one: kMaxPageItems items and readings in
 * all. The short lists keep all theirs; the long ones share the rest equally and are summarised
 * to their share.
 */
#pragma once

#include <stdint.h>

#include <vector>

#include "PageLanes.h"

namespace trace2timeline {
namespace page {

// Summarises the rows, log lines and series of |lanes| (a trace |span| microseconds long) to
// kMaxPageItems in all.
void ShareItemBudget(std::vector<Lane>* lanes, int64_t span);

}  // namespace page
}  // namespace trace2timeline
