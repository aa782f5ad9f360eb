// Undoing a mapping made by vellumix_common::mapIonBuffer, for the manager's own use.
#pragma once

namespace android {
namespace NimboManager {

// Unmaps |size| bytes at |pointer| and closes |mapFd|; with a null pointer or a negative
// descriptor it only logs.
void cleanUpIonMap(unsigned char* pointer, unsigned long size, int mapFd);

}  // namespace NimboManager
}  // namespace android
