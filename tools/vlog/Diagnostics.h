// The library's own diagnostics: lines in the radio log buffer.
#pragma once

#include <android/log.h>

namespace vlog_internal {

// Tags of the C and of the class side; the hand-over functions log with none.
inline constexpr const char* kTagC = "VLOG-LC";
inline constexpr const char* kTagClass = "VLOG-LCPP";
inline constexpr const char* kNoTag = nullptr;

}  // namespace vlog_internal

// "[function:line]: message".
#define VLOG_DIAG(priority, tag, format, ...)                                                    \
    __android_log_buf_print(LOG_ID_RADIO, priority, tag, "[%s:%d]: " format, __func__, __LINE__, \
                            ##__VA_ARGS__)
#define VLOG_DIAG_INFO(tag, format, ...) VLOG_DIAG(ANDROID_LOG_INFO, tag, format, ##__VA_ARGS__)
#define VLOG_DIAG_ERROR(tag, format, ...) VLOG_DIAG(ANDROID_LOG_ERROR, tag, format, ##__VA_ARGS__)

// Entry and exit traces: "[file:line] function : enter" / "... : exit".
#define VLOG_TRACE(tag, what)                                                          \
    __android_log_buf_print(LOG_ID_RADIO, ANDROID_LOG_INFO, tag, "[%s:%d] %s : " what, \
                            __FILE_NAME__, __LINE__, __func__)
#define VLOG_ENTER(tag) VLOG_TRACE(tag, "enter")
#define VLOG_EXIT(tag) VLOG_TRACE(tag, "exit")
