// trace2timeline: turns a recorded trace into Chrome trace-event JSON and a timeline page.

#include <errno.h>
#include <getopt.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <fstream>
#include <functional>
#include <iostream>
#include <string>

#include "ChromeTraceJson.h"
#include "Timeline.h"
#include "TimelinePage.h"
#include "TraceReader.h"
#include "platform/ProcessLogging.h"

namespace {

using namespace trace2timeline;

constexpr size_t kProblemsShown = 20;

void Usage(FILE* out) {
    fputs("Usage: trace2timeline [--json FILE] [--html FILE] [--title TEXT] [--width PIXELS] "
          "TRACE\n"
          "Reads a trace in the text form of the kernel's trace buffer (the file\n"
          "$DEVICE_ROOT/sys/kernel/tracing/trace that the daemons append to while\n"
          "debug.atrace.tags.enableflags enables camera or hardware-interface tracing, or a\n"
          "phone's /sys/kernel/tracing/trace) and writes what it shows.\n"
          "  --json FILE     Chrome trace-event JSON, which trace viewers open\n"
          "  --html FILE     one self-contained page with the timeline (inline SVG, no script)\n"
          "  --title TEXT    the page's title (default: \"Timeline of \" and the trace's name)\n"
          "  --width PIXELS  the width of the page's time axis (default 1200)\n"
          "  -h, --help      this text\n"
          "TRACE \"-\" reads standard input. Lines that cannot be read are reported with their\n"
          "number on standard error and left out; the outputs show the rest.\n"
          "Exit status: 0, 1 when the trace had errors (the outputs are still written),\n"
          "2 for bad arguments or a file that cannot be read or written.\n",
          out);
}

// Writes |path| through |write|, and says which file was written or why it could not be.
bool WriteFile(const std::string& path, const std::function<void(std::ostream&)>& write) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    write(out);
    out.close();
    if (!out) {
        fprintf(stderr, "trace2timeline: cannot write %s: %s\n", path.c_str(), strerror(errno));
        return false;
    }
    printf("trace2timeline: wrote %s\n", path.c_str());
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    platform::SetUpProcessLogging(argv[0]);
    std::string jsonPath;
    std::string htmlPath;
    std::string title;
    int width = 1200;
    static const option kOptions[] = {
            {"json", required_argument, nullptr, 'j'},  {"html", required_argument, nullptr, 'o'},
            {"title", required_argument, nullptr, 't'}, {"width", required_argument, nullptr, 'w'},
            {"help", no_argument, nullptr, 'h'},        {nullptr, 0, nullptr, 0},
    };
    for (int c; (c = getopt_long(argc, argv, "h", kOptions, nullptr)) != -1;) {
        switch (c) {
            case 'j':
                jsonPath = optarg;
                break;
            case 'o':
                htmlPath = optarg;
                break;
            case 't':
                title = optarg;
                break;
            case 'w': {
                char* end = nullptr;
                const long value = strtol(optarg, &end, 10);
                if (end == optarg || *end != '\0' || value < 200 || value > 100000) {
                    fprintf(stderr,
                            "trace2timeline: --width wants 200 to 100000 pixels, not '%s'\n",
                            optarg);
                    return 2;
                }
                width = static_cast<int>(value);
                break;
            }
            case 'h':
                Usage(stdout);
                return 0;
            default:
                Usage(stderr);
                return 2;
        }
    }
    if (optind + 1 != argc) {
        fprintf(stderr, "trace2timeline: %s\n",
                optind == argc ? "name one trace file" : "only one trace file at a time");
        Usage(stderr);
        return 2;
    }
    if (jsonPath.empty() && htmlPath.empty()) {
        fprintf(stderr,
                "trace2timeline: nothing to write: give --json FILE, --html FILE or both\n");
        return 2;
    }
    const std::string tracePath = argv[optind];
    const std::string shownName = tracePath == "-" ? "standard input" : tracePath;

    TraceReadResult trace;
    if (tracePath == "-") {
        trace = ReadTrace(std::cin);
    } else {
        std::ifstream in(tracePath, std::ios::binary);
        if (!in) {
            fprintf(stderr, "trace2timeline: cannot read %s: %s\n", tracePath.c_str(),
                    strerror(errno));
            return 2;
        }
        trace = ReadTrace(in);
    }
    const Timeline timeline = BuildTimeline(std::move(trace));

    // Messages are printable already; the file's name comes from the command line.
    const std::string printedName = Printable(shownName);
    size_t shown = 0;
    for (const Problem& problem : timeline.problems.listed()) {
        if (shown++ == kProblemsShown) break;
        const std::string where =
                problem.line > 0 ? ":" + std::to_string(problem.line) : std::string();
        fprintf(stderr, "trace2timeline: %s%s: %s%s\n", printedName.c_str(), where.c_str(),
                problem.severity == Problem::kWarning ? "warning: " : "", problem.message.c_str());
    }
    if (timeline.problems.total() > kProblemsShown) {
        fprintf(stderr,
                "trace2timeline: %s: and %zu more problems (the page lists the first %zu)\n",
                printedName.c_str(), timeline.problems.total() - kProblemsShown,
                ProblemList::kMaxListed);
    }

    bool written = true;
    if (!jsonPath.empty()) {
        // Names are bytes from the trace: invalid UTF-8 is replaced rather than refused.
        written = WriteFile(jsonPath, [&](std::ostream& out) {
            WriteChromeTraceJson(timeline, shownName, out);
        });
    }
    if (!htmlPath.empty()) {
        PageOptions options;
        options.title = !title.empty() ? title : "Timeline of " + shownName;
        options.source = shownName;
        options.width = width;
        written = WriteFile(htmlPath,
                            [&](std::ostream& out) {
                                out << RenderTimelinePage(timeline, options);
                            }) &&
                  written;
    }
    if (!written) return 2;
    printf("trace2timeline: %zu events, %zu threads, %zu problems\n", timeline.events,
           timeline.threads.size(), timeline.problems.total());
    return HasErrors(timeline) ? 1 : 0;
}
