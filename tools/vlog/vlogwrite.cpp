// vlogwrite: writes lines into a radio log file through librilvlog's class side.

#include <android/log.h>
#include <stdio.h>
#include <string.h>

#include <iostream>
#include <string>

#include "platform/ProcessLogging.h"
#include "vlog/Vlog.h"

namespace {

void Usage(FILE* out) {
    fprintf(out,
            "usage: vlogwrite [-q] NAME [MESSAGE...]\n"
            "Writes each MESSAGE, or each line of standard input when none is given, as one line\n"
            "\"MM-DD hh:mm:ss.uuuuuu MESSAGE\" into " VANTOR_VLOG_DIR
            "NAME (under $DEVICE_ROOT).\n"
            "Past %llu bytes the file moves to NAME_old and a new one is started.\n"
            "Logging follows the property " VANTOR_VLOG_PROPERTY
            " (unset: on; 0: off).\n"
            "  -q, --quiet  show only warnings and errors of the library's radio log lines\n"
            "Exit status: 0 written, 1 logging off or the file cannot be opened, 2 usage.\n",
            VANTOR_VLOG_MAX_FILE_SIZE);
}

}  // namespace

int main(int argc, char** argv) {
    platform::SetUpProcessLogging(argv[0]);
    int first = 1;
    for (; first < argc && argv[first][0] == '-'; ++first) {
        if (strcmp(argv[first], "-h") == 0 || strcmp(argv[first], "--help") == 0) {
            Usage(stdout);
            return 0;
        }
        if (strcmp(argv[first], "-q") == 0 || strcmp(argv[first], "--quiet") == 0) {
            __android_log_set_minimum_priority(ANDROID_LOG_WARN);
            continue;
        }
        fprintf(stderr, "vlogwrite: unknown option '%s'\n", argv[first]);
        Usage(stderr);
        return 2;
    }
    if (first >= argc || argv[first][0] == '\0') {
        Usage(stderr);
        return 2;
    }
    const char* name = argv[first];
    Vlog* vlog = Vlog::getInstance();
    if (!vlog->vantor_log_init(name)) {
        fprintf(stderr,
                "vlogwrite: nothing written: logging is off (" VANTOR_VLOG_PROPERTY
                ") or %s%s cannot be opened\n",
                VANTOR_VLOG_DIR, name);
        return 1;
    }
    size_t lines = 0;
    if (first + 1 < argc) {
        for (int i = first + 1; i < argc; ++i, ++lines) vlog->vantor_log_print(argv[i]);
    } else {
        std::string line;
        while (std::getline(std::cin, line)) {
            vlog->vantor_log_print(line.c_str());
            ++lines;
        }
    }
    // The library's file is fully buffered; exit() flushes it.
    fprintf(stderr, "vlogwrite: %zu line(s) written, %llu bytes in the current file\n", lines,
            static_cast<unsigned long long>(vantor_get_log_size()));
    return 0;
}
