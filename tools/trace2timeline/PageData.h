// The timeline page's lanes as the JSON its script draws from.
#pragma once

#include <string>

#include "PageModel.h"

namespace trace2timeline {
namespace page {

// The lanes of |model| and the flows between their items, for a time axis |width| pixels wide.
std::string PageDataJson(const PageModel& model, int width);

}  // namespace page
}  // namespace trace2timeline
