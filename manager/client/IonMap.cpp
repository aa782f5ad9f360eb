// Undoing a mapping made by vellumix_common::mapIonBuffer.
#define LOG_TAG "NimboManagerServer"

#include "IonMap.h"

#include <android-base/logging.h>
#include <sys/mman.h>
#include <unistd.h>

namespace android {
namespace NimboManager {

void cleanUpIonMap(unsigned char* pointer, unsigned long size, int mapFd) {
    if (pointer == nullptr || mapFd < 0) {
        LOG(ERROR) << "cleanUpIonMap: Invalid ion_ptr or ion_size or map_fd.";
        return;
    }
    munmap(pointer, size);
    close(mapFd);
}

}  // namespace NimboManager
}  // namespace android
