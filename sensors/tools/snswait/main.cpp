// snswait: blocks until the sensor core reports a sensor of the given data type, or every sensor
// of the standard set ("all-c18"). Exit status 0 once they are there, -1 on a signal or an error.

#include <android-base/scopeguard.h>
#include <errno.h>
#include <libssc/suid_lookup.h>
#include <semaphore.h>
#include <signal.h>
#include <string.h>
#include <unistd.h>

#include <atomic>
#include <exception>
#include <iostream>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>

#include "LookupThread.h"
#include "SensorWait.h"
#include "platform/ProcessLogging.h"

namespace {

std::atomic<int> stop_signal{0};
// Posted by the handler: a handler may post a semaphore but not notify a condition variable, so
// a watcher thread waits on it and wakes the main loop's wait. Process-wide, as the handler is.
sem_t stop_posted;

void OnSignal(int signal) {
    const int interrupted_errno = errno;
    stop_signal = signal;
    sem_post(&stop_posted);
    errno = interrupted_errno;
}

void InstallSignalHandler() {
    struct sigaction action = {};
    action.sa_handler = OnSignal;
    sigemptyset(&action.sa_mask);
    for (int signal : {SIGABRT, SIGINT, SIGTERM}) sigaction(signal, &action, nullptr);
}

int Run(int argc, char** argv) {
    stop_signal = 0;
    sem_init(&stop_posted, 0, 0);
    InstallSignalHandler();
    if (argc < 2) throw std::invalid_argument("no sensor specified");
    const std::string argument = argv[1];
    if (argument == "--help" || argument == "-h") {
        snswait::PrintUsage(std::cout, argv[0]);
        return 0;
    }

    snswait::SensorWait wait(snswait::WantedFor(argument));
    snswait::LookupThread lookups(
            [&wait]() -> snswait::LookupThread::Request {
                auto lookup = std::make_shared<suid_lookup>(
                        [&wait](const std::string& datatype, const std::vector<sensor_uid>& suids) {
                            wait.OnAnswer(datatype, suids);
                        });
                return [lookup](const std::string& datatype) {
                    lookup->request_suid(datatype, false);
                };
            },
            [&wait](std::exception_ptr error) { wait.OnFailure(error); });
    // Wakes the wait on the first post: a signal's, or the one below that ends the watcher.
    std::thread watcher([&wait] {
        while (sem_wait(&stop_posted) != 0 && errno == EINTR) {
        }
        wait.Wake();
    });
    auto stopWatcher = [&watcher] {
        sem_post(&stop_posted);
        watcher.join();
    };
    auto endWatcher = android::base::make_scope_guard(stopWatcher);
    const int result =
            wait.Run([&lookups](const std::vector<std::string>& missing) { lookups.Ask(missing); },
                     stop_signal, std::cerr);
    if (!lookups.Stop()) {
        // The lookup is inside a call that gives up only after seconds (the sensor core is absent
        // or silent); the program ends now rather than wait for it, and lets the lookup's thread
        // go. The watcher, quick to end, is joined first.
        endWatcher.Disable();
        stopWatcher();
        lookups.Abandon();
        std::cout.flush();
        std::cerr.flush();
        _exit(result);
    }
    return result;
}

}  // namespace

int main(int argc, char** argv) {
    platform::SetUpProcessLogging(argv[0]);
    const std::string program = argc > 0 ? argv[0] : "snswait";
    try {
        return Run(argc, argv);
    } catch (const std::exception& e) {
        std::cerr << e.what() << std::endl;
        snswait::PrintUsage(std::cout, program);
    } catch (...) {
        std::cerr << "unknown error" << std::endl;
    }
    return -1;
}
