#include "sim_common/StopSignals.h"

#include <pthread.h>

namespace sim_common {

StopSignals::StopSignals() {
    sigemptyset(&mSignals);
    sigaddset(&mSignals, SIGINT);
    sigaddset(&mSignals, SIGTERM);
    sigaddset(&mSignals, SIGHUP);
    pthread_sigmask(SIG_BLOCK, &mSignals, nullptr);
    signal(SIGPIPE, SIG_IGN);
}

int StopSignals::wait() const {
    int signal = 0;
    sigwait(&mSignals, &signal);
    return signal;
}

}  // namespace sim_common
