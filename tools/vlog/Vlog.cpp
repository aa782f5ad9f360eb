// The class side: set-up that hands the file over to the C side, and the print.

#include "vlog/Vlog.h"

#include <errno.h>
#include <limits.h>
#include <stdarg.h>
#include <stdlib.h>
#include <string.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>

#include "Diagnostics.h"
#include "LineWriter.h"
#include "LogFile.h"
#include "LoggingSetting.h"
#include "VlogInternal.h"

using vlog_internal::kTagClass;
using vlog_internal::LoggingSetting;

namespace {

std::atomic<Vlog*> gInstance{nullptr};

}  // namespace

void vlog_internal::SetInstanceFile(FILE* file) {
    if (Vlog* instance = gInstance.load(std::memory_order_acquire)) instance->fp = file;
}

Vlog* Vlog::getInstance() {
    static Vlog* const instance = [] {
        Vlog* created = new Vlog();
        gInstance.store(created, std::memory_order_release);
        return created;
    }();
    return instance;
}

int Vlog::vantor_log_init(const char* name) {
    VLOG_ENTER(kTagClass);
    if (name == nullptr) {
        VLOG_DIAG_ERROR(kTagClass, "Vlog filename is null");
        return 0;
    }
    LoggingSetting setting = vlog_internal::ReadLoggingSetting(64);
    if (setting.kind == LoggingSetting::kRejected) {
        VLOG_DIAG_ERROR(kTagClass, "Fail to convert ril_log_enabled setting %s", setting.text);
        return 0;
    }
    if (setting.kind == LoggingSetting::kOff) return 0;
    if (name[0] == '\0') {
        VLOG_DIAG_ERROR(kTagClass, "Vlog filename is empty");
        return 0;
    }
    gfile_name = vlog_internal::MakeLogFilePath(name, "");
    if (gfile_name == nullptr) {
        VLOG_DIAG_ERROR(kTagClass, "gfile_name is null!");
        return 0;
    }
    gfile_name_old = vlog_internal::MakeLogFilePath(name, "_old");
    if (gfile_name_old == nullptr) {
        VLOG_DIAG_ERROR(kTagClass, "gfile_name_old is null!");
        return 0;
    }
    VLOG_DIAG_INFO(kTagClass, "Vlog filename is %s, old file is %s \n", gfile_name, gfile_name_old);
    fp = vlog_internal::OpenLogFile(gfile_name);
    if (fp == nullptr) {
        VLOG_DIAG_ERROR(kTagClass, "Fail to create %s for QCRIL logging\n", gfile_name);
        return 0;
    }
    VLOG_DIAG_INFO(kTagClass, "%s for Vlog logging created successfully\n", gfile_name);
    g_log_to_file_logging_mask = setting.mask;
    VLOG_DIAG_INFO(kTagClass, "vantor_sync_fp()");
    vantor_sync_fp(fp, gfile_name, gfile_name_old);
    vantor_set_param();
    return 1;
}

void Vlog::vantor_set_param() {
    VLOG_ENTER(kTagClass);
    size = 0;
    lastWritten = 0;
    pthread_mutexattr_t attr;
    pthread_mutexattr_init(&attr);
    // A held lock is left as it is; the C side's set-up below reports that.
    vlog_internal::InitLogLock(&attr);
    vantor_sync_param(vlog_lock_mutex, attr);
    pthread_mutexattr_destroy(&attr);
    VLOG_EXIT(kTagClass);
}

void Vlog::vantor_log_print(const char* message) {
    vlog_internal::LogLine line;
    if (!line.stamp()) return;
    if (message == nullptr || g_log_to_file_logging_mask == -1) return;
    line.setMessage(message);
    vlog_internal::ScopedPthreadLock lock(&vlog_lock_mutex);
    // Checked under the lock: a rotation on another thread replaces or clears the file.
    if (fp == nullptr && vlog_internal::ReopenIfDue() == nullptr) return;
    size_t written = line.writeTo(fp);
    lastWritten = static_cast<int>(std::min<size_t>(written, INT_MAX));
    if (written > 0) {
        size = vantor_sync_getlogsize(0) + written;
        vantor_sync_check_log_size(fp, &size);
    }
}

void Vlog::vantor_format_msg(int size, ...) {
    va_list args;
    va_start(args, size);
    vlog_internal::FormatInto(Vlog_buf, Vlog_fmt, size, args);
    va_end(args);
}

void Vlog::vantor_set_vlog_fmt(const char* format) {
    if (format != nullptr && format[0] != '\0') vlog_internal::CopyFormat(format, Vlog_fmt);
}

char* Vlog::vantor_get_vlog_fmt() {
    return Vlog_fmt;
}

char* Vlog::vantor_get_vlog_buffer() {
    return Vlog_buf;
}

void Vlog::vantor_setPrefix(const char* prefix) {
    VLOG_ENTER(kTagClass);
    if (prefix == nullptr) {
        VLOG_DIAG_ERROR(kTagClass, "Prefix is NULL");
        return;
    }
    gprefix = prefix;
    vantor_sync_prefix(prefix);
    VLOG_EXIT(kTagClass);
}

const char* Vlog::vantor_getPrefix() {
    if (gprefix == nullptr) gprefix = strdup("");
    return gprefix;
}

int Vlog::vantor_get_logging_mask() {
    return g_log_to_file_logging_mask;
}

char* Vlog::vantor_get_thread_name() {
    vlog_internal::FillThreadName(Vlog_thread_name);
    return Vlog_thread_name;
}

void Vlog::vantor_set_pid_tid() {
    if (_pid_num == -1) _pid_num = getpid();
    if (_tid_num == -1) {
        _tid_num = syscall(SYS_gettid);
        if (_tid_num < 0) {
            int error = errno;
            VLOG_DIAG_ERROR(kTagClass, "tid_num:[%ld], error:(%d:[%s])", _tid_num, error,
                            strerror(error));
        }
    }
}

long Vlog::vantor_get_pid() {
    return _pid_num;
}

long Vlog::vantor_get_tid() {
    return _tid_num;
}
