// What the C and the class side share inside the library.
#pragma once

#include <pthread.h>
#include <stdarg.h>
#include <stdio.h>

#include "vlog/vantor_vlog.h"

namespace vlog_internal {

// Holds vlog_lock_mutex (or another pthread mutex) for a scope.
class ScopedPthreadLock {
  public:
    explicit ScopedPthreadLock(pthread_mutex_t* mutex) : mMutex(mutex) {
        pthread_mutex_lock(mMutex);
    }
    ~ScopedPthreadLock() { pthread_mutex_unlock(mMutex); }
    ScopedPthreadLock(const ScopedPthreadLock&) = delete;
    ScopedPthreadLock& operator=(const ScopedPthreadLock&) = delete;

  private:
    pthread_mutex_t* mMutex;
};

// Sets vlog_lock_mutex up anew with the attributes |attr|. A lock that is held at the time (by a
// thread inside a line, or by the caller) cannot be, and is left as it is; so are invalid
// attributes. False when the lock was left.
bool InitLogLock(const pthread_mutexattr_t* attr);

// Makes |file| the class instance's file, if the instance exists. Called under vlog_lock_mutex.
void SetInstanceFile(FILE* file);

// For a print that finds no file, under vlog_lock_mutex: when a rotation could not open the file
// again, tries once more if the last attempt is a pause old, and on success makes the file both
// sides' file again. Returns it, or null.
FILE* ReopenIfDue();

// The log folder (through the device root), |name| and |suffix| in a newly allocated string
// (free()); null when the allocation fails.
char* MakeLogFilePath(const char* name, const char* suffix);

// Copies at most VANTOR_VLOG_BUF_SIZE - 1 characters of |format| into |out|.
void CopyFormat(const char* format, char* out);

// vsnprintf into |buffer| (VANTOR_VLOG_BUF_SIZE bytes), at most |size| bytes; nothing when
// |size| is below 1.
void FormatInto(char* buffer, const char* format, int size, va_list args);

// Fills an empty |name| with the kernel's name of the calling thread.
void FillThreadName(char* name);

}  // namespace vlog_internal
