// Helpers for the librilvlog tests.
#pragma once

#include <android-base/file.h>
#include <android/log.h>
#include <cutils/properties.h>
#include <gtest/gtest.h>
#include <stdio.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <functional>
#include <regex>
#include <string>
#include <vector>

#include "testing/LogCapture.h"
#include "testing/TempDeviceRoot.h"
#include "vlog/Vlog.h"
#include "vlog/vantor_vlog.h"

namespace vlog_test {

// The library's state is process-wide and set up once per process, as in a radio process. Each
// case therefore runs its body in a forked child, which meets the library untouched (the test
// process itself never calls it). Failures are reported by the child and fail the case here.
inline void InFreshProcess(const std::function<void()>& body) {
    fflush(stdout);
    fflush(stderr);
    pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        body();
        fflush(stdout);
        fflush(stderr);
        _exit(::testing::Test::HasFailure() ? 1 : 0);
    }
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0)
            << "the child failed (status " << status << "); see its output above";
}

inline std::string ReadFile(const std::string& path) {
    std::string content;
    android::base::ReadFileToString(path, &content);
    return content;
}

inline bool Exists(const std::string& path) {
    struct stat st;
    return stat(path.c_str(), &st) == 0;
}

inline off_t SizeOf(const std::string& path) {
    struct stat st;
    return stat(path.c_str(), &st) == 0 ? st.st_size : -1;
}

inline std::vector<std::string> Lines(const std::string& content) {
    std::vector<std::string> lines;
    size_t start = 0;
    while (start < content.size()) {
        size_t end = content.find('\n', start);
        if (end == std::string::npos) end = content.size();
        lines.push_back(content.substr(start, end - start));
        start = end + 1;
    }
    return lines;
}

// Flushes the shared file as a writer would, under the lock.
inline void FlushLog() {
    pthread_mutex_lock(&vlog_lock_mutex);
    if (Grild_fp != nullptr) fflush(Grild_fp);
    pthread_mutex_unlock(&vlog_lock_mutex);
}

// True if a radio-buffer record of |priority| with |tag| has a message matching |pattern| whole.
inline bool HasRadioRecord(const testing_support::ScopedLogCapture& capture, int priority,
                           const std::string& tag, const std::string& pattern) {
    std::regex re(pattern);
    for (const auto& record : capture.records()) {
        if (record.bufferId == LOG_ID_RADIO && record.priority == priority && record.tag == tag &&
            std::regex_match(record.message, re)) {
            return true;
        }
    }
    return false;
}

// Escapes |text| for use inside a regular expression.
inline std::string Quote(const std::string& text) {
    static const std::regex special(R"([.^$|()\[\]{}*+?\\])");
    return std::regex_replace(text, special, R"(\$&)");
}

// A fresh device root with the log folder, and the property left unset unless a case sets it.
class VlogTest : public ::testing::Test {
  protected:
    void SetUp() override { mRoot.makeDirs(VANTOR_VLOG_DIR); }
    std::string logPath(const std::string& name) const {
        return mRoot.resolve(VANTOR_VLOG_DIR) + name;
    }
    void setProperty(const char* value) { ASSERT_EQ(property_set(VANTOR_VLOG_PROPERTY, value), 0); }

    testing_support::TempDeviceRoot mRoot;
};

}  // namespace vlog_test
