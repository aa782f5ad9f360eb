// The C interface: set-up for C-only users, the hand-over from the class side, rotation,
// formatting, names and ids.

#include "vlog/vantor_vlog.h"

#include <android-base/macros.h>
#include <android-base/unique_fd.h>
#include <errno.h>
#include <fcntl.h>
#include <stdarg.h>
#include <stdlib.h>
#include <string.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <string>

#include "Diagnostics.h"
#include "LineWriter.h"
#include "LogFile.h"
#include "LoggingSetting.h"
#include "VlogInternal.h"
#include "platform/DevicePath.h"

using vlog_internal::kNoTag;
using vlog_internal::kTagC;
using vlog_internal::LoggingSetting;

namespace vlog_internal {

bool InitLogLock(const pthread_mutexattr_t* attr) {
    // Attributes that make no mutex must not cost the working one.
    pthread_mutex_t probe;
    if (pthread_mutex_init(&probe, attr) != 0) return false;
    pthread_mutex_destroy(&probe);
    if (pthread_mutex_trylock(&vlog_lock_mutex) != 0) return false;
    pthread_mutex_unlock(&vlog_lock_mutex);
    // Still busy if the caller holds a recursive lock more than once.
    if (pthread_mutex_destroy(&vlog_lock_mutex) != 0) return false;
    return pthread_mutex_init(&vlog_lock_mutex, attr) == 0;
}

char* MakeLogFilePath(const char* name, const char* suffix) {
    char* path = nullptr;
    std::string folder = platform::DevicePath(VANTOR_VLOG_DIR);
    if (asprintf(&path, "%s%s%s", folder.c_str(), name, suffix) < 0) return nullptr;
    return path;
}

namespace {

// A forked child has only the forking thread; its cached ids are the parent's.
void ForgetIdsInChild() {
    _pid_num = -1;
    _pid_numc = -1;
    _tid_num = -1;
    _tid_numc = -1;
}

[[maybe_unused]] const int gForkHandler = pthread_atfork(nullptr, nullptr, ForgetIdsInChild);

// Set when a rotation could not open the log file again (/data out of space or inodes for a
// moment): the prints then try again, at most once per pause rather than with every dropped
// line. Under vlog_lock_mutex.
constexpr std::chrono::seconds kReopenPause{1};
bool gReopenPending = false;
std::chrono::steady_clock::time_point gLastReopenAttempt;

void ScheduleReopen() {
    gReopenPending = true;
    gLastReopenAttempt = std::chrono::steady_clock::now();
}

}  // namespace

FILE* ReopenIfDue() {
    if (!gReopenPending || gcfile_name == nullptr) return nullptr;
    auto now = std::chrono::steady_clock::now();
    if (now - gLastReopenAttempt < kReopenPause) return nullptr;
    gLastReopenAttempt = now;
    FILE* file = OpenLogFile(gcfile_name);
    if (file == nullptr) return nullptr;
    gReopenPending = false;
    struct stat st;
    g_log_size = fstat(fileno(file), &st) == 0 ? static_cast<uint64_t>(st.st_size) : 0;
    Grild_fp = file;
    SetInstanceFile(file);
    return file;
}

void CopyFormat(const char* format, char* out) {
    size_t length = strnlen(format, VANTOR_VLOG_BUF_SIZE - 1);
    memcpy(out, format, length);
    out[length] = '\0';
}

void FormatInto(char* buffer, const char* format, int size, va_list args) {
    if (size < 1) return;
    size_t limit = std::min<size_t>(static_cast<size_t>(size), VANTOR_VLOG_BUF_SIZE);
    vsnprintf(buffer, limit, format, args);
}

void FillThreadName(char* name) {
    // The kernel's name of a thread is at most 16 bytes with its terminating zero.
    if (name[0] == '\0') prctl(PR_GET_NAME, name, 0, 0, 0);
}

}  // namespace vlog_internal

extern "C" {

int vantor_init_fp(const char* name) {
    VLOG_ENTER(kTagC);
    if (Grild_fp != nullptr) return 1;
    if (name != nullptr) {
        if (name[0] == '\0') {
            VLOG_DIAG_ERROR(kTagC, "filename is empty");
            return 0;
        }
        gcfile_name = vlog_internal::MakeLogFilePath(name, "");
        gcfile_name_old = vlog_internal::MakeLogFilePath(name, "_old");
    }
    gprefix = "";
    if (gcfile_name == nullptr) {
        VLOG_DIAG_ERROR(kTagC, "gcfile_name is null!");
        return 0;
    }
    if (gcfile_name_old == nullptr) {
        VLOG_DIAG_ERROR(kTagC, "gcfile_name_old is null!");
        return 0;
    }
    // With logging off nothing is opened, so no file is created.
    if (vlog_internal::ReadLoggingSetting(32).kind == LoggingSetting::kOff) return 0;
    VLOG_DIAG_INFO(kTagC, "Vlog filename is %s, old file is %s \n", gcfile_name, gcfile_name_old);
    Grild_fp = vlog_internal::OpenLogFile(gcfile_name);
    if (Grild_fp == nullptr) {
        VLOG_DIAG_ERROR(kTagC, "Fail to create %s.\n", gcfile_name);
        return 0;
    }
    VLOG_DIAG_INFO(kTagC, "%s for Vlog logging created successfully\n", gcfile_name);
    g_log_size = vantor_get_log_file_size(gcfile_name);
    g_log_to_file_logging_maskc = 62;
    VLOG_EXIT(kTagC);
    return 1;
}

int vantor_log_init(void) {
    VLOG_ENTER(kTagC);
    LoggingSetting setting = vlog_internal::ReadLoggingSetting(32);
    if (setting.kind == LoggingSetting::kRejected) {
        // A value that cannot be read changes nothing: the mask stays as it was.
        __android_log_buf_print(LOG_ID_RADIO, ANDROID_LOG_ERROR, kTagC,
                                "Fail to convert ril_log_enabled setting %s", setting.text);
        return 0;
    }
    if (setting.kind == LoggingSetting::kOff) {
        // Off means off for the C side too, even after vantor_init_fp() has set a mask.
        g_log_to_file_logging_maskc = -1;
        return 0;
    }
    if (Grild_fp == nullptr) {
        __android_log_buf_print(LOG_ID_RADIO, ANDROID_LOG_ERROR, kTagC,
                                "Fail to create %s for QCRIL logging\n",
                                gcfile_name != nullptr ? gcfile_name : "(null)");
        return 0;
    }
    if (gcfile_name == nullptr || gcfile_name[0] == '\0') {
        __android_log_buf_print(LOG_ID_RADIO, ANDROID_LOG_ERROR, kTagC, "Vlog filename is empty");
        return 0;
    }
    vlog_internal::PrepareLogFile(Grild_fp);
    __android_log_buf_print(LOG_ID_RADIO, ANDROID_LOG_INFO, kTagC,
                            "%s for Vlog logging created successfully\n", gcfile_name);
    g_log_to_file_logging_maskc = setting.mask;
    VLOG_EXIT(kTagC);
    return 1;
}

void vantor_set_param(pthread_mutex_t mutex, pthread_mutexattr_t attr) {
    VLOG_ENTER(kTagC);
    // The mutex value is not adopted: copying a mutex's bytes does not make a working mutex.
    (void)mutex;
    g_log_write_size = 0;
    g_log_size = vantor_get_log_file_size(gcfile_name);
    if (!vlog_internal::InitLogLock(&attr)) {
        VLOG_DIAG_ERROR(kTagC, "vlog_lock_mutex is in use or the attributes are invalid; kept");
    }
    VLOG_EXIT(kTagC);
}

void vantor_setfp(FILE* file, char* name, char* old_name) {
    VLOG_ENTER(kTagC);
    if (file != nullptr) Grild_fp = file;
    if (name != nullptr) gcfile_name = name;
    if (old_name != nullptr) gcfile_name_old = old_name;
}

void vantor_setPrefix(const char* prefix) {
    VLOG_ENTER(kTagC);
    if (prefix == nullptr) {
        VLOG_DIAG_ERROR(kTagC, "Prefix is NULL");
        return;
    }
    gprefix = prefix;
}

const char* vantor_getPrefix(void) {
    if (gprefix == nullptr) gprefix = "";
    return gprefix;
}

void vantor_check_log_size(FILE* file, uint64_t* size) {
    if (size == nullptr) return;
    g_log_size = *size;
    if (file == nullptr || *size <= VANTOR_VLOG_MAX_FILE_SIZE) return;
    vlog_internal::CloseLogFile(file);
    // A file that cannot be moved aside (a folder the policy keeps read-only, an "_old" that is
    // a folder) starts again empty: the bound holds whatever the rename does.
    bool truncate = false;
    if (gcfile_name != nullptr && gcfile_name_old != nullptr) {
        // The predecessor is removed first rather than replaced by the rename: on ext4, a rename
        // over an existing file writes the renamed file's delayed blocks out at once, in this
        // thread and under the lock (19 ms for 15 MiB on the development host, against 3 ms for
        // the removal). It is kept when there is nothing to rename.
        struct stat current;
        if (stat(gcfile_name, &current) == 0) {
            unlink(gcfile_name_old);
            if (rename(gcfile_name, gcfile_name_old) != 0) {
                int error = errno;
                VLOG_DIAG_ERROR(kTagC, "Fail to rename %s to %s (%d:[%s]); it starts again empty",
                                gcfile_name, gcfile_name_old, error, strerror(error));
                truncate = true;
            }
        }
    }
    FILE* reopened = nullptr;
    if (gcfile_name != nullptr) {
        reopened = vlog_internal::OpenLogFile(gcfile_name, truncate);
        if (reopened == nullptr) {
            int error = errno;
            VLOG_DIAG_ERROR(kTagC,
                            "Fail to open %s (%d:[%s]); lines are dropped until it opens again",
                            gcfile_name, error, strerror(error));
            vlog_internal::ScheduleReopen();
        }
    }
    g_log_size = 0;
    *size = 0;
    // Both sides continue in the new file; without one they write nothing until a print's retry
    // opens it.
    Grild_fp = reopened;
    vlog_internal::SetInstanceFile(reopened);
}

void vantor_log_line(const char* message) {
    vlog_internal::LogLine line;
    if (!line.stamp()) return;
    if (message == nullptr || g_log_to_file_logging_maskc == -1) return;
    line.setMessage(message);
    vlog_internal::ScopedPthreadLock lock(&vlog_lock_mutex);
    if (Grild_fp == nullptr && vlog_internal::ReopenIfDue() == nullptr) return;
    size_t written = line.writeTo(Grild_fp);
    if (written > 0) {
        uint64_t size = vantor_sync_getlogsize(0) + written;
        vantor_check_log_size(Grild_fp, &size);
    }
}

uint64_t vantor_get_log_size(void) {
    return g_log_size;
}

uint64_t vantor_get_log_file_size(const char* path) {
    struct stat st;
    if (path == nullptr || stat(path, &st) != 0) return 0;
    return static_cast<uint64_t>(st.st_size);
}

void vantor_format_msg(int size, ...) {
    va_list args;
    va_start(args, size);
    vlog_internal::FormatInto(Vlog_bufc, Vlog_fmtc, size, args);
    va_end(args);
}

void vantor_set_vlog_fmt(const char* format) {
    if (format != nullptr) vlog_internal::CopyFormat(format, Vlog_fmtc);
}

char* vantor_get_vlog_fmt(void) {
    return Vlog_fmtc;
}

char* vantor_get_vlog_buffer(void) {
    return Vlog_bufc;
}

int vantor_get_logging_mask(void) {
    return g_log_to_file_logging_maskc;
}

char* vantor_get_thread_name(void) {
    vlog_internal::FillThreadName(thread_namec);
    return thread_namec;
}

void vantor_set_pid_tid(void) {
    if (_pid_numc == -1) _pid_numc = getpid();
    if (_tid_numc == -1) {
        _tid_numc = syscall(SYS_gettid);
        if (_tid_numc < 0) {
            int error = errno;
            VLOG_DIAG_ERROR(kTagC, "tid_num:[%ld], error:(%d:[%s])", _tid_numc, error,
                            strerror(error));
        }
    }
}

long vantor_get_pid(void) {
    return _pid_numc;
}

long vantor_get_tid(void) {
    return _tid_numc;
}

int vantor_get_proc_name(void) {
    char path[64];
    snprintf(path, sizeof(path), "/proc/%d/cmdline", getpid());
    android::base::unique_fd fd(open(path, O_RDONLY | O_CLOEXEC));
    if (fd.get() < 0) {
        int error = errno;
        VLOG_DIAG_ERROR(kTagC, "FOPEN error:(%d:[%s])", error, strerror(error));
        return 0;
    }
    char name[128 + 1] = {};
    ssize_t length = TEMP_FAILURE_RETRY(read(fd.get(), name, sizeof(name) - 1));
    fd.reset();
    name[length > 0 ? length : 0] = '\0';
    // Arguments are separated by zero bytes, so the string holds the first one; a command line
    // rewritten with blanks is cut at the first blank.
    if (char* blank = strchr(name, ' ')) *blank = '\0';
    VLOG_DIAG_INFO(kTagC, "full Name is : [%s]", name);
    size_t end = strlen(name);
    if (end > 0 && name[end - 1] == '\n') name[end - 1] = '\0';
    const char* slash = strrchr(name, '/');
    const char* base = slash != nullptr ? slash + 1 : name;
    size_t copied = strnlen(base, sizeof(process_name) - 1);
    memcpy(process_name, base, copied);
    process_name[copied] = '\0';
    VLOG_DIAG_INFO(kTagC, "process Name is : [%s]", process_name);
    return 1;
}

char* vantor_get_process_name(void) {
    if (process_name[0] != '\0') return process_name;
    if (!vantor_get_proc_name()) vantor_get_proc_name();
    return process_name;
}

int vantor_get_filename(char** out) {
    // The name is read here when nobody asked for it before, so the answer does not depend on it.
    const char* self = vantor_get_process_name();
    if (PROCESS_LIST == nullptr || strcmp(self, PROCESS_LIST) != 0) {
        VLOG_DIAG_ERROR(kTagC, "return [%d]", 0);
        return 0;
    }
    char* name = nullptr;
    if (out == nullptr) {
        errno = EINVAL;
    } else if (asprintf(&name, "%s_log", PROCESS_LIST) < 0) {
        name = nullptr;
    }
    if (name == nullptr) {
        int error = errno;
        VLOG_DIAG_ERROR(kTagC, "fail to copy file name error:(%d:[%s])", error, strerror(error));
        return 2;
    }
    *out = name;
    VLOG_DIAG_INFO(kTagC, "filename is : [%s]", name);
    return 1;
}

void vantor_sync_param(pthread_mutex_t mutex, pthread_mutexattr_t attr) {
    VLOG_ENTER(kNoTag);
    if (vantor_log_init()) {
        __android_log_buf_print(LOG_ID_RADIO, ANDROID_LOG_INFO, kNoTag,
                                "[c]vantor_log_init() Success.\n");
    } else {
        __android_log_buf_print(LOG_ID_RADIO, ANDROID_LOG_ERROR, kNoTag,
                                "[c]vantor_log_init() Fail.\n");
    }
    vantor_set_param(mutex, attr);
    VLOG_EXIT(kNoTag);
}

void vantor_sync_prefix(const char* prefix) {
    VLOG_ENTER(kNoTag);
    vantor_setPrefix(prefix);
    VLOG_EXIT(kNoTag);
}

void vantor_sync_fp(FILE* file, char* name, char* old_name) {
    VLOG_ENTER(kNoTag);
    vantor_setfp(file, name, old_name);
    VLOG_EXIT(kNoTag);
}

void vantor_sync_check_log_size(FILE* file, uint64_t* size) {
    vantor_check_log_size(file, size);
}

uint64_t vantor_sync_getlogsize(int /*unused*/) {
    return vantor_get_log_size();
}

}  // extern "C"
