#include "Problems.h"

#include <stdio.h>

#include <algorithm>
#include <tuple>

#include "JsonText.h"

namespace trace2timeline {

bool ProblemList::Earlier(const Entry& a, const Entry& b) {
    return std::tie(a.problem.line, a.order) < std::tie(b.problem.line, b.order);
}

void ProblemList::add(int line, Problem::Severity severity, std::string_view message) {
    const size_t order = mTotal++;
    mErrors += severity == Problem::kError;
    Entry entry{{line, severity, std::string()}, order};
    if (mKept.size() == kMaxListed) {
        // Full: this one is kept only when it comes before the last one kept.
        if (!Earlier(entry, mKept.front())) return;
        std::pop_heap(mKept.begin(), mKept.end(), Earlier);
        mKept.pop_back();
    }
    // A message quotes names from the trace, which may be of any length.
    if (message.size() > kMaxMessage) {
        entry.problem.message = Printable(Utf8Prefix(message, kMaxMessage)) + "…";
    } else {
        entry.problem.message = Printable(message);
    }
    mKept.push_back(std::move(entry));
    if (mKept.size() == kMaxListed) {
        if (mKept.size() == order + 1) {
            std::make_heap(mKept.begin(), mKept.end(), Earlier);
        } else {
            std::push_heap(mKept.begin(), mKept.end(), Earlier);
        }
    }
}

std::vector<Problem> ProblemList::listed() const {
    std::vector<Entry> entries = mKept;
    std::sort(entries.begin(), entries.end(), Earlier);
    std::vector<Problem> problems;
    problems.reserve(entries.size());
    for (Entry& entry : entries) problems.push_back(std::move(entry.problem));
    return problems;
}

std::string Printable(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size();) {
        uint32_t point = 0;
        const size_t length = Utf8SequenceLength(text.substr(i), &point);
        // C1 controls too: terminals may act on them.
        if (length > 0 && (point >= 0xa0 || (point >= 0x20 && point < 0x7f))) {
            out.append(text.substr(i, length));
            i += length;
            continue;
        }
        char escaped[5];
        snprintf(escaped, sizeof(escaped), "\\x%02x", static_cast<unsigned char>(text[i]));
        out += escaped;
        ++i;
    }
    return out;
}

}  // namespace trace2timeline
