#include "PageData.h"

#include <string_view>
#include <utility>
#include <vector>

#include "JsonText.h"
#include "PageText.h"

namespace trace2timeline {
namespace page {

std::string PageDataJson(const PageModel& model, int width) {
    const Timeline& timeline = model.timeline();
    const std::vector<Lane>& lanes = model.lanes();
    std::string out = "{\"span\":" + std::to_string(model.span()) +
                      ",\"start\":" + std::to_string(timeline.startUs) +
                      ",\"width\":" + std::to_string(width) + ",\"lanes\":[";
    // Where each flow end was drawn: (lane, item).
    std::vector<std::pair<long, long>> ends(2 * timeline.flows.size(), {-1, -1});
    std::string clip;
    auto text = [&](std::string_view value) { AppendJsonString(&out, Clipped(value, &clip)); };
    auto item = [&](const Item& it, bool withRow) {
        out += "[" + std::to_string(it.t0) + "," + std::to_string(it.t1);
        if (withRow) out += "," + std::to_string(it.row);
        out += ",";
        text(it.label);
        out += ",";
        text(it.head);
        out += ",";
        text(it.more);
        out += ",";
        AppendJsonString(&out, it.color);
        out += "," + std::to_string(it.flags) + "]";
    };
    for (size_t l = 0; l < lanes.size(); ++l) {
        const Lane& lane = lanes[l];
        out += l == 0 ? "\n{" : ",\n{";
        out += std::string("\"k\":\"") + lane.kind + "\",\"label\":";
        text(lane.label);
        if (!lane.note.empty()) {
            out += ",\"note\":";
            text(lane.note);
        }
        if (lane.kind == 's' || lane.kind == 'c' || lane.kind == 'm') {
            out += ",\"rows\":" + std::to_string(lane.rows) + ",\"items\":[";
            long index = 0;
            for (const auto& row : lane.rowItems) {
                for (const Item& it : row) {
                    if (index > 0) out += ",";
                    item(it, lane.kind == 's');
                    if (it.flowEnd >= 0) ends[it.flowEnd] = {static_cast<long>(l), index};
                    ++index;
                }
            }
            out += "]";
        }
        if (!lane.logs.empty()) {
            out += ",\"logs\":[";
            for (size_t i = 0; i < lane.logs.size(); ++i) {
                if (i > 0) out += ",";
                item(lane.logs[i], false);
            }
            out += "]";
        }
        if (lane.kind == 'l') {
            out += ",\"scale\":" + Format("%g", lane.scale) + ",\"unit\":";
            AppendJsonString(&out, lane.unit);
            out += ",\"height\":" + std::to_string(lane.height) + ",\"series\":[";
            for (size_t s = 0; s < lane.series.size(); ++s) {
                const Series& series = lane.series[s];
                out += s == 0 ? "{\"name\":" : ",{\"name\":";
                text(series.name);
                out += ",\"color\":\"" + series.color + "\",\"points\":[";
                for (size_t p = 0; p < series.points.size(); ++p) {
                    out += (p == 0 ? "" : ",") + std::to_string(series.points[p].first) + "," +
                           std::to_string(series.points[p].second);
                }
                out += "]}";
            }
            out += "]";
        }
        out += "}";
    }
    out += "\n],\"flows\":[";
    bool first = true;
    for (size_t f = 0; f < timeline.flows.size(); ++f) {
        const auto& from = ends[2 * f];
        const auto& to = ends[2 * f + 1];
        if (from.first < 0 || to.first < 0) continue;  // an end was summarised or left out
        out += first ? "" : ",";
        first = false;
        out += "[" + std::to_string(from.first) + "," + std::to_string(from.second) + "," +
               std::to_string(to.first) + "," + std::to_string(to.second) + "]";
    }
    out += "],\"lanesLeftOut\":" + std::to_string(model.lanesLeftOut()) +
           ",\"rowsLeftOut\":" + std::to_string(model.rowsLeftOut()) + "}";
    return out;
}

}  // namespace page
}  // namespace trace2timeline
