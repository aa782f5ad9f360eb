// The timeline page's fixed parts: its style sheet, its toolbar and the script that draws it
// (page.js, built in).
#pragma once

namespace trace2timeline {

extern const char kPageStyle[];
extern const char kPageToolbar[];
extern const char kPageScript[];

}  // namespace trace2timeline
