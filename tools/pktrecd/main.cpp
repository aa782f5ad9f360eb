// pktrecd: starts and stops packet captures. One option per invocation; what went wrong is in the
// log (tag "PKTRECD"). The exit status is 0 but for a stop that could not stop a running capture.

#include <stdio.h>
#include <string.h>

#include "CaptureControl.h"
#include "platform/ProcessLogging.h"

namespace {

void printUsage() {
    printf("Usage: pktrecd OPTION\n"
           "Starts and stops packet captures with tcpdump.\n"
           "\n"
           "  -so  start the on-demand capture into the directory named by the property\n"
           "       \"%s\" (file %s); runs until the capture is stopped\n"
           "  -ko  stop the on-demand capture, clear that property and make the capture file\n"
           "       readable by everyone\n"
           "  -sa  start the always-on capture, rotating over five files of about 10 MB in\n"
           "       %s; runs until the capture is stopped\n"
           "  -ka  stop the always-on capture and make its files readable by everyone\n"
           "  --help  show this text\n"
           "\n"
           "A start waits while the slot's capture is running. Only the first argument counts;\n"
           "any other does nothing. Messages go to the log, tag PKTRECD. The exit status is 1\n"
           "when a stop finds a capture running and cannot signal it, else 0.\n",
           pktrecd::kOutputDirProperty, pktrecd::kCaptureFileName, pktrecd::kLogDir);
}

}  // namespace

int main(int argc, char** argv) {
    platform::SetUpProcessLogging(argv[0]);
    if (argc < 2) return 0;
    if (strcmp(argv[1], "--help") == 0) {
        printUsage();
        return 0;
    }
    return pktrecd::runOption(argv[1]);
}
