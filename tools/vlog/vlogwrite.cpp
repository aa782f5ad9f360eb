// vlogwrite: writes lines into a radio log file through librilvlog's class side.

#include <stdio.h>
#include <string.h>

#include <iostream>
#include <string>

#include "vlog/Vlog.h"

namespace {

void Usage(FILE* out) {
    fprintf(out,
            "usage: vlogwrite NAME [MESSAGE...]\n"
            "Writes each MESSAGE, or each line of standard input when none is given, as one line\n"
            "\"MM-DD hh:mm:ss.uuuuuu MESSAGE\" into " VANTOR_VLOG_DIR
            "NAME (under $DEVICE_ROOT).\n"
            "Past %llu bytes the file moves to NAME_old and a new one is started.\n"
            "Logging follows the property " VANTOR_VLOG_PROPERTY
            " (unset: on; 0: off).\n"
            "Exit status: 0 written, 1 logging off or the file cannot be opened, 2 usage.\n",
            VANTOR_VLOG_MAX_FILE_SIZE);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc >= 2 && (strcmp(argv[1], "-h") == 0 || strcmp(argv[1], "--help") == 0)) {
        Usage(stdout);
        return 0;
    }
    if (argc < 2 || argv[1][0] == '-' || argv[1][0] == '\0') {
        Usage(stderr);
        return 2;
    }
    Vlog* vlog = Vlog::getInstance();
    if (!vlog->vantor_log_init(argv[1])) {
        fprintf(stderr,
                "vlogwrite: logging is off or %s%s cannot be opened (see the radio log above)\n",
                VANTOR_VLOG_DIR, argv[1]);
        return 1;
    }
    size_t lines = 0;
    if (argc > 2) {
        for (int i = 2; i < argc; ++i, ++lines) vlog->vantor_log_print(argv[i]);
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
