/*
 * What was wrong with a trace. Every problem is counted; the text of the first ones by line is
 * kept (up to kMaxListed, each cut to kMaxMessage bytes), so a trace of millions of bad lines or
 * of enormous names costs a bounded list.
 *
 * Messages quote the input, which may hold control characters (a terminal's escape sequences):
 * they are kept printable, each such byte written as "\xNN".
 */
#pragma once

#include <stddef.h>

#include <string>
#include <string_view>
#include <vector>

namespace trace2timeline {

// Something in the input that was not as it should be.
struct Problem {
    enum Severity { kWarning, kError };
    int line = 0;  // 0: not tied to a line
    Severity severity = kError;
    std::string message;
};

class ProblemList {
  public:
    static constexpr size_t kMaxListed = 1000;
    static constexpr size_t kMaxMessage = 1000;  // bytes of a message kept, before escaping

    void add(int line, Problem::Severity severity, std::string_view message);

    // The problems kept, by line (those of one line in the order they were found).
    std::vector<Problem> listed() const;
    size_t total() const { return mTotal; }
    size_t errors() const { return mErrors; }
    bool empty() const { return mTotal == 0; }

  private:
    struct Entry {
        Problem problem;
        size_t order = 0;
    };
    static bool Earlier(const Entry& a, const Entry& b);

    std::vector<Entry> mKept;  // a max-heap by (line, order) once full
    size_t mTotal = 0;
    size_t mErrors = 0;
};

// |text| with control characters, C1 controls and bytes that are not UTF-8 as "\xNN".
std::string Printable(std::string_view text);

}  // namespace trace2timeline
