#include "TraceReader.h"

#include <charconv>
#include <string_view>

namespace trace2timeline {

namespace {

constexpr std::string_view kMarkerEvent = ": tracing_mark_write: ";

std::string_view Trim(std::string_view text) {
    const size_t first = text.find_first_not_of(" \t\r");
    if (first == std::string_view::npos) return {};
    const size_t last = text.find_last_not_of(" \t\r");
    return text.substr(first, last - first + 1);
}

template <typename T>
bool ParseNumber(std::string_view text, T* out) {
    if (text.empty()) return false;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), *out);
    return error == std::errc() && end == text.data() + text.size();
}

bool AllDigits(std::string_view text) {
    return !text.empty() && text.find_first_not_of("0123456789") == std::string_view::npos;
}

// "<seconds>.<fraction>", the fraction of 1 to 9 digits.
bool ParseTimestamp(std::string_view text, int64_t* us) {
    const size_t dot = text.find('.');
    if (dot == std::string_view::npos) return false;
    const std::string_view secondsText = text.substr(0, dot);
    std::string_view fraction = text.substr(dot + 1);
    if (!AllDigits(secondsText) || !AllDigits(fraction) || fraction.size() > 9) return false;
    int64_t seconds = 0;
    if (!ParseNumber(secondsText, &seconds) || seconds > INT64_MAX / 1000000 - 1) return false;
    int64_t micros = 0;
    for (size_t i = 0; i < 6; ++i)
        micros = micros * 10 + (i < fraction.size() ? fraction[i] - '0' : 0);
    *us = seconds * 1000000 + micros;
    return true;
}

// "<thread>-<tid> (<pid>) [<cpu>] <flags> <timestamp>"; |pid| is 0 when the column is missing.
bool ParseContext(std::string_view context, TraceEvent* event, int* pid, std::string* error) {
    context = Trim(context);
    const size_t space = context.find_last_of(' ');
    if (space == std::string_view::npos ||
        !ParseTimestamp(context.substr(space + 1), &event->timeUs)) {
        *error = "no time stamp before \"tracing_mark_write\"";
        return false;
    }
    std::string_view rest = Trim(context.substr(0, space));
    const size_t close = rest.rfind(']');
    const size_t open = close == std::string_view::npos ? close : rest.rfind('[', close);
    if (open == std::string_view::npos || !AllDigits(rest.substr(open + 1, close - open - 1))) {
        *error = "no CPU column (\"[001]\")";
        return false;
    }
    std::string_view task = Trim(rest.substr(0, open));
    *pid = 0;
    if (!task.empty() && task.back() == ')') {
        const size_t paren = task.rfind('(');
        if (paren == std::string_view::npos) {
            *error = "unbalanced \")\" in the thread column";
            return false;
        }
        const std::string_view pidText = Trim(task.substr(paren + 1, task.size() - paren - 2));
        if (AllDigits(pidText)) {
            ParseNumber(pidText, pid);
        } else if (pidText.find_first_not_of('-') != std::string_view::npos) {
            *error = "the process column is not a number";
            return false;
        }
        task = Trim(task.substr(0, paren));
    }
    const size_t dash = task.rfind('-');
    if (dash == std::string_view::npos || !ParseNumber(task.substr(dash + 1), &event->tid)) {
        *error = "no \"<thread>-<tid>\" column";
        return false;
    }
    event->thread = std::string(task.substr(0, dash));
    return true;
}

// The marker payload: "<kind>|<pid>[|<name>[|<number>]]".
bool ParsePayload(std::string_view payload, TraceEvent* event, std::string* error) {
    payload = Trim(payload);
    if (payload.empty()) {
        *error = "an empty trace marker";
        return false;
    }
    const char kind = payload[0];
    if (payload.size() > 1 && payload[1] != '|') {
        *error = "not an event marker: \"" + std::string(payload.substr(0, 40)) + "\"";
        return false;
    }
    std::string_view fields = payload.size() > 1 ? payload.substr(2) : std::string_view();
    const size_t bar = fields.find('|');
    const std::string_view pidText = fields.substr(0, bar);
    std::string_view rest =
            bar == std::string_view::npos ? std::string_view() : fields.substr(bar + 1);
    auto needPid = [&] {
        if (ParseNumber(pidText, &event->pid)) return true;
        *error = std::string("the \"") + kind + "\" marker has no pid";
        return false;
    };
    switch (kind) {
        case 'E':
            // "E" alone, "E|pid", or "E|pid|name" of newer writers: the name is not needed.
            if (!pidText.empty() && !needPid()) return false;
            break;
        case 'B':
        case 'I':
            if (!needPid()) return false;
            if (bar == std::string_view::npos) {
                *error = std::string("the \"") + kind + "\" marker has no name";
                return false;
            }
            event->name = std::string(rest);
            break;
        case 'C':
        case 'S':
        case 'F': {
            if (!needPid()) return false;
            const size_t last = rest.rfind('|');
            if (bar == std::string_view::npos || last == std::string_view::npos ||
                !ParseNumber(Trim(rest.substr(last + 1)), &event->value)) {
                *error = std::string("the \"") + kind + "\" marker needs \"" + kind +
                         (kind == 'C' ? "|pid|name|value\"" : "|pid|name|cookie\"");
                return false;
            }
            event->name = std::string(rest.substr(0, last));
            break;
        }
        default:
            *error = std::string("unknown marker \"") + kind + "\"";
            return false;
    }
    event->kind = kind;
    return true;
}

// "[LOST <n> EVENTS]", as the kernel and the host's recorder write it.
bool ParseLostEvents(std::string_view text, int64_t* count) {
    const size_t start = text.find("[LOST ");
    if (start == std::string_view::npos) return false;
    const size_t end = text.find(" EVENTS]", start);
    return end != std::string_view::npos &&
           ParseNumber(text.substr(start + 6, end - start - 6), count);
}

}  // namespace

bool ParseTraceLine(const std::string& text, TraceEvent* event, std::string* error) {
    const size_t marker = text.find(kMarkerEvent);
    if (marker == std::string::npos) {
        *error = "not a trace-marker line";
        return false;
    }
    int columnPid = 0;
    if (!ParseContext(std::string_view(text).substr(0, marker), event, &columnPid, error)) {
        return false;
    }
    if (!ParsePayload(std::string_view(text).substr(marker + kMarkerEvent.size()), event, error)) {
        return false;
    }
    if (event->pid == 0) event->pid = columnPid != 0 ? columnPid : event->tid;
    return true;
}

TraceReadResult ReadTrace(std::istream& input) {
    TraceReadResult result;
    // A phone's trace may hold millions of scheduler lines: only the first are listed.
    auto report = [&](int line, Problem::Severity severity, const std::string& message) {
        result.problems.add(line, severity, message);
    };
    std::string text;
    while (std::getline(input, text)) {
        const int line = ++result.lines;
        if (input.eof()) {
            // getline stopped at the end of the input, not at a newline.
            report(line, Problem::kError,
                   "the trace ends in the middle of this line (cut short?); it is left out");
            break;
        }
        const std::string_view trimmed = Trim(text);
        if (trimmed.empty() || trimmed.front() == '#') continue;
        int64_t lost = 0;
        if (ParseLostEvents(trimmed, &lost)) {
            report(line, Problem::kWarning,
                   std::to_string(lost) + " events were lost here: the recorder could not keep up");
            continue;
        }
        TraceEvent event;
        std::string error;
        if (!ParseTraceLine(text, &event, &error)) {
            report(line, Problem::kError, error + "; the line is left out");
            continue;
        }
        event.line = line;
        result.events.push_back(std::move(event));
    }
    if (input.bad()) report(0, Problem::kError, "reading the trace failed");
    return result;
}

}  // namespace trace2timeline
