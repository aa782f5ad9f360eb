#include "TraceLine.h"

#include <string.h>

#include <algorithm>
#include <charconv>

namespace platform {
namespace trace_detail {

const char kTraceBufferHeader[] =
        "# tracer: nop\n"
        "#\n"
        "#           TASK-PID     TGID    CPU#  ||||   TIMESTAMP  FUNCTION\n"
        "#              | |         |       |   ||||      |         |\n";

namespace {

// Appends to a fixed buffer, always leaving room for the terminating zero; what does not fit
// is cut.
class LineBuilder {
  public:
    LineBuilder(char* out, size_t capacity) : mOut(out), mEnd(out + capacity - 1), mPos(out) {}

    size_t room() const { return mEnd - mPos; }
    void text(const char* s, size_t n) {
        n = std::min(n, room());
        memcpy(mPos, s, n);
        mPos += n;
    }
    void text(const char* s) { text(s, strlen(s)); }
    void character(char c) { text(&c, 1); }
    void repeat(char c, int n) {
        while (n-- > 0) character(c);
    }
    // |value| in decimal, padded with |pad| to |width| on the left (right-aligned) or, for a
    // negative width, on the right.
    void number(int64_t value, int width = 0, char pad = ' ') {
        char digits[24];
        const auto [end, error] = std::to_chars(digits, digits + sizeof(digits), value);
        const int length = static_cast<int>(end - digits);
        if (width > 0) repeat(pad, width - length);
        text(digits, length);
        if (width < 0) repeat(pad, -width - length);
    }
    // |name| with control characters made blanks, leaving |reserve| bytes of room.
    void name(const char* name, size_t reserve) {
        const size_t limit = room() > reserve ? room() - reserve : 0;
        for (size_t i = 0; name[i] != '\0' && i < limit; ++i) {
            const unsigned char c = static_cast<unsigned char>(name[i]);
            *mPos++ = c < 0x20 || c == 0x7f ? ' ' : static_cast<char>(c);
        }
    }
    size_t finish() {
        *mPos = '\0';
        return mPos - mOut;
    }

  private:
    char* const mOut;
    char* const mEnd;
    char* mPos;
};

// The payload; |tail| is what follows it, which the name leaves room for, as the value does.
void AppendPayload(LineBuilder& line, char kind, int pid, const char* name, const int64_t* value,
                   const char* tail) {
    char valueText[24] = "";
    size_t valueLength = 0;
    if (value != nullptr) {
        valueText[0] = '|';
        valueLength =
                std::to_chars(valueText + 1, valueText + sizeof(valueText), *value).ptr - valueText;
    }
    line.character(kind);
    line.character('|');
    line.number(pid);
    if (kind != 'E') {
        line.character('|');
        line.name(name != nullptr ? name : "", valueLength + strlen(tail));
    }
    line.text(valueText, valueLength);
    line.text(tail);
}

}  // namespace

size_t FormatTraceMarker(char* out, size_t capacity, char kind, int pid, const char* name,
                         const int64_t* value) {
    LineBuilder line(out, capacity);
    AppendPayload(line, kind, pid, name, value, "");
    return line.finish();
}

size_t FormatTraceBufferLine(char* out, size_t capacity, const TraceThread& thread, int cpu,
                             uint64_t monotonicNs, char kind, const char* name,
                             const int64_t* value) {
    LineBuilder line(out, capacity);
    const size_t commLength = strnlen(thread.comm, sizeof(thread.comm));
    line.repeat(' ', 16 - static_cast<int>(commLength));
    line.text(thread.comm, commLength);
    line.character('-');
    line.number(thread.tid, -7);
    line.text(" (");
    line.number(thread.pid, 7);
    line.text(") [");
    line.number(std::max(cpu, 0), 3, '0');
    line.text("] .... ");
    line.number(static_cast<int64_t>(monotonicNs / 1000000000), 5);
    line.character('.');
    line.number(static_cast<int64_t>(monotonicNs / 1000 % 1000000), 6, '0');
    line.text(": tracing_mark_write: ");
    AppendPayload(line, kind, thread.pid, name, value, "\n");
    return line.finish();
}

}  // namespace trace_detail
}  // namespace platform
