#define LOG_TAG "NimboIonUtils"

#include "IonUtils.h"

#include <android-base/logging.h>
#include <android-base/thread_annotations.h>
#include <errno.h>
#include <ion/ion.h>

#include <mutex>

namespace vellumix_common {

namespace {

constexpr int kProtWrite = 2;
constexpr int kMapShared = 1;

std::mutex gIonLock;
int gIonClient GUARDED_BY(gIonLock) = -1;

// The process-wide ION client, opened on first need; -1 when it cannot be opened (a later call
// tries again).
int ionClient() {
    std::lock_guard<std::mutex> lock(gIonLock);
    if (gIonClient >= 0) return gIonClient;
    gIonClient = ion_open();
    if (gIonClient < 0) {
        LOG(ERROR) << "Could not open /dev/ion";
        gIonClient = -1;
    }
    return gIonClient;
}

// Imports |fd| into the process-wide client. A client whose device went away (on a host, the
// simulator serving "/dev/ion" was restarted) is replaced once.
int importBuffer(int fd, int* client, ion_user_handle_t* handle) {
    int r = ion_import(*client, fd, handle);
    if (r != -ENODEV) return r;
    {
        std::lock_guard<std::mutex> lock(gIonLock);
        if (gIonClient == *client) {
            ion_close(gIonClient);
            gIonClient = -1;
        }
    }
    *client = ionClient();
    return *client < 0 ? -ENODEV : ion_import(*client, fd, handle);
}

}  // namespace

int convertIonBufferFd(int fd) {
    int client = ionClient();
    if (client < 0) return -1;
    ion_user_handle_t handle;
    if (importBuffer(fd, &client, &handle) != 0) {
        LOG(ERROR) << "Could not import shared fd " << fd;
        return -1;
    }
    int shared = -1;
    if (ion_share(client, handle, &shared) != 0) {
        LOG(ERROR) << "Could not share the imported fd" << fd;
        // The handle is of no further use; keeping it would keep the buffer alive.
        ion_free(client, handle);
        return -1;
    }
    if (ion_free(client, handle) != 0) {
        LOG(ERROR) << "Could not release ion buffer fd, this an ion leak" << fd;
    }
    return shared;
}

unsigned char* mapIonBuffer(int fd, unsigned long size, int* mapFd) {
    if (mapFd == nullptr) return nullptr;
    int client = ionClient();
    if (client < 0) return nullptr;
    ion_user_handle_t handle;
    if (importBuffer(fd, &client, &handle) != 0) {
        LOG(ERROR) << "Could not import shared fd " << fd;
        return nullptr;
    }
    unsigned char* pointer = nullptr;
    const int r = ion_map(client, handle, size, kProtWrite, kMapShared, 0, &pointer, mapFd);
    // The mapping holds the buffer from here on; the handle would only keep it alive after the
    // caller has unmapped it.
    ion_free(client, handle);
    if (r != 0) {
        LOG(ERROR) << "Could not map the imported fd " << fd;
        return nullptr;
    }
    return pointer;
}

}  // namespace vellumix_common
