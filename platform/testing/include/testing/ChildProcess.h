/*
 * A program started by a test, its output in files; killed and reaped when the object goes, so
 * a failing test leaves nothing running.
 *
 * Each program runs in a process group of its own unless the test asks otherwise. In the test
 * runner's group, a child stopped with SIGSTOP would get SIGHUP and SIGCONT from the kernel when
 * that group becomes orphaned (the shell that started the suite in the background exits): it
 * would run again, and a simulator would take the SIGHUP for a stop. The program is killed when
 * the test process dies, as the terminal's signals no longer reach it.
 */
#pragma once

#include <signal.h>
#include <sys/types.h>

#include <chrono>
#include <string>
#include <vector>

namespace testing_support {

class ChildProcess {
  public:
    enum class Streams {
        kTogether,  // standard output and error in the one file named, in the order written
        kApart,     // standard output in "<name>.out", standard error in "<name>.err"
    };
    enum class Group {
        kOwn,     // a process group of its own (see above)
        kCaller,  // the test's group: for a test of what a program does with process groups
    };

    // Starts the program args[0] (a path) with |args|; a program that cannot be started fails
    // the test.
    ChildProcess(const std::vector<std::string>& args, const std::string& outputPath,
                 Streams streams = Streams::kTogether, Group group = Group::kOwn);
    ~ChildProcess();
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    // -1 when the program could not be started.
    pid_t pid() const { return mPid; }
    void kill(int signal = SIGKILL);
    bool running() { return mPid > 0 && !reap(); }
    // Waits for the process to end; false if it still runs after |timeout|. |status|, when
    // given, receives the wait status once it ended.
    bool waitExit(std::chrono::milliseconds timeout = std::chrono::seconds(20),
                  int* status = nullptr);
    // The exit status as the shell sees it, or -1 when it did not exit normally.
    int exitStatus() const;

    // What the program wrote: with Streams::kTogether each of the three reads the one file;
    // with Streams::kApart, standard output, standard error, and both, output first.
    std::string output() const;
    std::string errorOutput() const;
    std::string log() const;
    // Waits until log() holds |text|; false if it does not after |timeout|.
    bool waitForLog(const std::string& text,
                    std::chrono::milliseconds timeout = std::chrono::seconds(10)) const;

  private:
    bool reap();

    std::string mOutPath;
    std::string mErrPath;  // mOutPath with Streams::kTogether
    pid_t mPid = -1;
    bool mReaped = false;
    int mStatus = 0;
};

}  // namespace testing_support
