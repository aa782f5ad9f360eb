#include <hidl/DebugDump.h>
#include <pthread.h>
#include <unistd.h>

#include "DumpWriter.h"

namespace android {
namespace hardware {

void writeDump(int fd, std::string text, std::chrono::milliseconds deadline,
               DumpCutShort onCutShort) {
    DumpWriter::self()->write(fd, std::move(text), deadline, std::move(onCutShort));
}

DumpReader::DumpReader(int readFd) : mState(std::make_shared<State>(State{readFd, {}})) {
    mThread = std::thread([state = mState] {
        pthread_setname_np(pthread_self(), "dump reader");
        char buffer[16384];
        ssize_t n;
        while ((n = TEMP_FAILURE_RETRY(read(state->fd, buffer, sizeof(buffer)))) > 0) {
            state->text.append(buffer, n);
        }
        close(state->fd);
    });
}

DumpReader::~DumpReader() {
    if (mThread.joinable()) mThread.detach();
}

std::string DumpReader::finish() {
    if (mThread.joinable()) mThread.join();
    return std::move(mState->text);
}

}  // namespace hardware
}  // namespace android
