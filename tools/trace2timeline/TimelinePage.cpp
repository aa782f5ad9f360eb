#include "TimelinePage.h"

#include <algorithm>

#include "PageData.h"
#include "PageModel.h"
#include "PageScript.h"
#include "PageText.h"

namespace trace2timeline {

std::string EscapeXml(const std::string& text) {
    std::string out;
    out.reserve(text.size());
    for (char c : text) {
        switch (c) {
            case '&':
                out += "&amp;";
                break;
            case '<':
                out += "&lt;";
                break;
            case '>':
                out += "&gt;";
                break;
            case '"':
                out += "&quot;";
                break;
            case '\'':
                out += "&#39;";
                break;
            default:
                out += static_cast<unsigned char>(c) < 0x20 || c == 0x7f ? ' ' : c;
        }
    }
    return out;
}

std::string RenderTimelinePage(const Timeline& timeline, const PageOptions& options) {
    std::string page =
            "<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n<title>" +
            EscapeXml(options.title) + "</title>\n<style>\n" + kPageStyle +
            "</style>\n</head>\n<body>\n<h1>" + EscapeXml(options.title) + "</h1>\n";
    page += "<p>" + std::to_string(timeline.events) + " events";
    if (!options.source.empty()) page += " from " + EscapeXml(options.source);
    if (timeline.events > 0) {
        page += ", over " + page::Duration(timeline.endUs - timeline.startUs) + " from " +
                page::Offset(timeline.startUs) + " on the monotonic clock";
    }
    page += ".</p>\n";
    const ProblemList& problems = timeline.problems;
    if (!problems.empty()) {
        page += "<details class=\"problems\" open>\n<summary>" + std::to_string(problems.total()) +
                " problems in the trace (" + std::to_string(problems.errors()) +
                " errors): the page shows what could be read</summary>\n<ul>\n";
        const std::vector<Problem> listed = problems.listed();
        for (const Problem& problem : listed) {
            page += std::string("<li class=\"") +
                    (problem.severity == Problem::kError ? "error" : "warning") + "\">" +
                    (problem.line > 0 ? "line " + std::to_string(problem.line) + ": " : "") +
                    EscapeXml(problem.message) + "</li>\n";
        }
        if (problems.total() > listed.size()) {
            page += "<li class=\"more\">and " + std::to_string(problems.total() - listed.size()) +
                    " more, not listed</li>\n";
        }
        page += "</ul>\n</details>\n";
    }
    if (timeline.events == 0) {
        page += "<p>No events could be read.</p>\n</body>\n</html>\n";
        return page;
    }
    page::PageModel model(timeline);
    model.build();
    if (model.lanesLeftOut() > 0 || model.rowsLeftOut() > 0 || model.seriesLeftOut() > 0) {
        page += "<p class=\"note\">Not drawn (the JSON has them): " +
                std::to_string(model.lanesLeftOut()) + " lanes past the first " +
                std::to_string(kMaxPageLanes) + ", " + std::to_string(model.rowsLeftOut()) +
                " slices nested deeper than a lane's " + std::to_string(kMaxRowsPerLane) +
                " rows, " + std::to_string(model.seriesLeftOut()) + " zones past the first " +
                std::to_string(kMaxSeriesPerLane) + ".</p>\n";
    }
    page += kPageToolbar;
    page += "<svg id=\"timeline\" xmlns=\"http://www.w3.org/2000/svg\" font-family=\"sans-serif\" "
            "font-size=\"11\"></svg>\n<noscript>The timeline is drawn by the page's script; "
            "the JSON output has every event.</noscript>\n"
            "<script type=\"application/json\" id=\"timeline-data\">" +
            page::PageDataJson(model, std::max(options.width, 200)) + "</script>\n<script>\n" +
            kPageScript + "</script>\n</body>\n</html>\n";
    return page;
}

}  // namespace trace2timeline
