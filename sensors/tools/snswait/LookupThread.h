// The calls of the platform's lookup that wait for the sensor core, made on a thread of their own:
// opening the lookup (its connection waits seconds for the service) and each request (it waits
// seconds for the service's response). The main loop hands the thread the data types to ask for
// and never waits for it, so an absent or silent sensor core cannot hold up a stop signal.
#pragma once

#include <android-base/thread_annotations.h>

#include <condition_variable>
#include <exception>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace snswait {

class LookupThread {
  public:
    // Asks for the sensors of one data type; may block and may throw.
    using Request = std::function<void(const std::string& datatype)>;
    // Opens the lookup and returns its request; may block and may throw. Called once, on the
    // thread, which keeps what it returns (and so the lookup) until it ends.
    using Open = std::function<Request()>;
    // Told, on the thread, the error that ended it.
    using Failed = std::function<void(std::exception_ptr error)>;

    // Starts the thread, which opens the lookup at once.
    LookupThread(Open open, Failed failed);
    // Stops and joins the thread: waits for a call in progress (see Stop).
    ~LookupThread();
    LookupThread(const LookupThread&) = delete;
    LookupThread& operator=(const LookupThread&) = delete;

    // Asks for each of |datatypes| once the lookup is open and the types handed over before have
    // been asked for; replaces types handed over earlier that are still waiting their turn.
    void Ask(const std::vector<std::string>& datatypes);

    // Asks for nothing more; the stop is checked before every request. Returns true when no call
    // is in progress, so the thread ends (and the destructor returns) at once; false while it is
    // inside the lookup's opening or a request, which end only at their own time limits.
    bool Stop();
    // For a caller that ends the process at once after Stop() answered false: lets the thread go
    // rather than leave it unjoined (its call may end meanwhile). Nothing may use or destroy the
    // object afterwards.
    void Abandon();

  private:
    void Work();
    // Runs |call| without the lock; an exception ends the thread through |failed|.
    bool Call(const std::function<void()>& call);

    const Open open;
    const Failed failed;
    std::mutex lock;
    std::condition_variable changed;
    std::vector<std::string> pending GUARDED_BY(lock);
    bool stopping GUARDED_BY(lock) = false;
    // Inside the opening (from the start) or a request.
    bool calling GUARDED_BY(lock) = true;
    // Last: started once every member above is ready.
    std::thread thread;
};

}  // namespace snswait
