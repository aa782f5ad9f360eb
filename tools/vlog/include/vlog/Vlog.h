/*
 * librilvlog, class interface.
 *
 *     Vlog* vlog = Vlog::getInstance();
 *     if (vlog->vantor_log_init("myproc_log")) {   // /data/vendor/radio/myproc_log
 *         VANTOR_VLOG("state %d", state);           // or vlog->vantor_log_print("text")
 *     }
 *
 * Setting the class up also sets up the C side (vlog/vantor_vlog.h) of the same process: both
 * write one file, under one lock, with one size count and one rotation.
 */
#pragma once

#include <stdint.h>
#include <stdio.h>

#include "vlog/vantor_vlog.h"

class VANTOR_VLOG_EXPORT Vlog {
  public:
    // The one instance of the process, created on first use.
    static Vlog* getInstance();

    // Opens /data/vendor/radio/<name>, sets the class mask from the property and hands the file
    // over to the C side. 1 when logging is on, 0 when off or on failure.
    int vantor_log_init(const char* name);
    // Clears the counters, sets the shared lock up and runs the C side's set-up.
    void vantor_set_param();
    // Writes one line "MM-DD hh:mm:ss.uuuuuu message\n"; rotates the file past the limit.
    void vantor_log_print(const char* message);

    // Formats the arguments with this thread's format into this thread's buffer, at most |size|
    // bytes with the terminating zero and never more than VANTOR_VLOG_BUF_SIZE.
    void vantor_format_msg(int size, ...);
    void vantor_set_vlog_fmt(const char* format);
    char* vantor_get_vlog_fmt();
    char* vantor_get_vlog_buffer();

    void vantor_setPrefix(const char* prefix);
    const char* vantor_getPrefix();
    int vantor_get_logging_mask();
    char* vantor_get_thread_name();
    void vantor_set_pid_tid();
    long vantor_get_pid();
    long vantor_get_tid();

    Vlog(const Vlog&) = delete;
    Vlog& operator=(const Vlog&) = delete;

    // Written under vlog_lock_mutex once logging runs; the rotation replaces fp.
    FILE* fp = nullptr;
    uint64_t size = 0;    // bytes in the file
    int lastWritten = 0;  // bytes written by the last print

  private:
    Vlog() = default;
    ~Vlog() = default;
};

// Formats printf-style into this thread's buffer (at most VANTOR_VLOG_BUF_SIZE - 1 characters)
// and writes it as one line through the instance.
#define VANTOR_VLOG(format, ...)                                                \
    do {                                                                        \
        Vlog* vantor_vlog_ = Vlog::getInstance();                               \
        vantor_vlog_->vantor_set_vlog_fmt(format);                              \
        vantor_vlog_->vantor_format_msg(VANTOR_VLOG_BUF_SIZE, ##__VA_ARGS__);   \
        vantor_vlog_->vantor_log_print(vantor_vlog_->vantor_get_vlog_buffer()); \
    } while (0)
