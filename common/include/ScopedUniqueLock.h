/*
 * A std::unique_lock the thread-safety analysis can follow: it holds the mutex from construction
 * and across unlock() and lock() calls, so code that lets the lock go part way through a function
 * (to call something that takes the lock itself) is checked on both sides of the gap.
 */
#pragma once

#include <android-base/thread_annotations.h>

#include <mutex>

namespace vellumix_common {

class SCOPED_CAPABILITY ScopedUniqueLock {
  public:
    explicit ScopedUniqueLock(std::mutex& mutex) ACQUIRE(mutex) : mLock(mutex) {}
    ~ScopedUniqueLock() RELEASE() {}

    ScopedUniqueLock(const ScopedUniqueLock&) = delete;
    ScopedUniqueLock& operator=(const ScopedUniqueLock&) = delete;

    void lock() ACQUIRE() { mLock.lock(); }
    void unlock() RELEASE() { mLock.unlock(); }

  private:
    std::unique_lock<std::mutex> mLock;
};

}  // namespace vellumix_common
