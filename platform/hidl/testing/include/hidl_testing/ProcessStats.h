/*
 * What a test reads of another process through /proc: its CPU time, its open descriptors and what
 * they are open on, the binder endpoint it listens on.
 */
#pragma once

#include <android-base/file.h>
#include <sys/stat.h>
#include <sys/types.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <string>

namespace hidl_testing {

// CPU time of every thread of |pid| so far, in nanoseconds.
inline uint64_t cpuNanoseconds(pid_t pid) {
    uint64_t total = 0;
    std::error_code error;
    const std::string tasks = "/proc/" + std::to_string(pid) + "/task";
    for (const auto& task : std::filesystem::directory_iterator(tasks, error)) {
        std::string schedstat;
        if (android::base::ReadFileToString(task.path().string() + "/schedstat", &schedstat)) {
            total += strtoull(schedstat.c_str(), nullptr, 10);
        }
    }
    return total;
}

// The number of descriptors |pid| has open.
inline size_t openDescriptors(pid_t pid) {
    size_t count = 0;
    std::error_code error;
    for (std::filesystem::directory_iterator it("/proc/" + std::to_string(pid) + "/fd", error), end;
         !error && it != end; it.increment(error)) {
        count++;
    }
    return count;
}

// Whether |pid| has a descriptor open on what |fd| of this process is (a pipe, a file).
inline bool holdsFileOf(pid_t pid, int fd) {
    struct stat mine {};
    if (fstat(fd, &mine) != 0) return false;
    std::error_code error;
    for (std::filesystem::directory_iterator it("/proc/" + std::to_string(pid) + "/fd", error), end;
         !error && it != end; it.increment(error)) {
        struct stat theirs {};
        if (stat(it->path().c_str(), &theirs) == 0 && theirs.st_dev == mine.st_dev &&
            theirs.st_ino == mine.st_ino) {
            return true;
        }
    }
    return false;
}

// The endpoint "hwbinder:<pid>:..." that |pid| listens on, as every process can read it in
// /proc/net/unix; "" when there is none.
inline std::string endpointOfPid(pid_t pid) {
    std::string table;
    android::base::ReadFileToString("/proc/net/unix", &table);
    const std::string prefix = "@hwbinder:" + std::to_string(pid) + ":";
    std::istringstream lines(table);
    for (std::string line; std::getline(lines, line);) {
        const size_t at = line.find(prefix);
        if (at != std::string::npos) return line.substr(at + 1);
    }
    return "";
}

}  // namespace hidl_testing
