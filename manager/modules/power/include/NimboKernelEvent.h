/*
 * The listener for the coprocessor driver's error events: a thread that polls the error-event
 * attribute and hands each event's value to a callback on a short-lived thread of its own.
 */
#pragma once

#include <android-base/thread_annotations.h>

#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>

namespace android {
namespace NimboPowerKite {

class NimboKernelEvent {
  public:
    using Callback = std::function<void(int)>;

    // |callback| receives each event's value (the attribute's first byte, unsigned); may be empty.
    explicit NimboKernelEvent(Callback callback);
    // Stops a listener that still runs and waits for callbacks in progress.
    ~NimboKernelEvent();

    // Starts the listener. 0, or a negative errno when the stop pipe or the thread cannot be made.
    // A listener already running is stopped first (after the "leaked" error line).
    int startListeningKernelEventThread();
    // Stops the listener and waits for it; does nothing when none runs.
    void stopListeningKernelEventThread();
    // The listener's body.
    void eventReportingThread(int pipeReadFd);

    NimboKernelEvent(const NimboKernelEvent&) = delete;
    NimboKernelEvent& operator=(const NimboKernelEvent&) = delete;

  private:
    void dispatch(int value);

    std::mutex mLock;
    Callback mCallback GUARDED_BY(mLock);
    std::thread mThread;
    int mPipeWriteFd;

    // Callbacks still running on their own threads; the destructor waits for them.
    int mCallbacksRunning GUARDED_BY(mLock);
    std::condition_variable mCallbacksDone;
};

}  // namespace NimboPowerKite
}  // namespace android
