/*
 * The host's ION device, "/dev/ion": the legacy requests of the shared-memory allocator over
 * memfd buffers. Each open of the node is one ION client with its own handle table, as in the
 * kernel; closing it releases every handle it still holds.
 *
 *   0xc0084905 import {handle out, fd in}: a passed memfd becomes a handle (EINVAL: not a memfd)
 *   0xc0084904 share  {handle in, fd out}: a new descriptor of the handle's buffer
 *   0xc0084902 map    {handle in, fd out}: the same, for mapping
 *   0xc0044901 free   {handle}: drops the handle (EINVAL: unknown handle)
 */
#pragma once

#include <android-base/thread_annotations.h>

#include <mutex>

namespace nimbo_sim {

class IonDevice {
  public:
    static constexpr const char* kPath = "/dev/ion";
    static constexpr unsigned long kFree = 0xc0044901;
    static constexpr unsigned long kMap = 0xc0084902;
    static constexpr unsigned long kShare = 0xc0084904;
    static constexpr unsigned long kImport = 0xc0084905;

    IonDevice() : mHandlesHeld(0) {}

    // Serves one client connection (kdev protocol) until it closes.
    void serve(int fd);
    // Handles held by all clients now, for tests (a leak shows here).
    int handlesHeld();

    IonDevice(const IonDevice&) = delete;
    IonDevice& operator=(const IonDevice&) = delete;

  private:
    std::mutex mLock;
    int mHandlesHeld GUARDED_BY(mLock);
};

}  // namespace nimbo_sim
