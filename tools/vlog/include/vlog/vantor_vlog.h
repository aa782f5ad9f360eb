/*
 * librilvlog, C interface.
 *
 * Radio processes write their log lines into a per-process text file under
 * "/data/vendor/radio/". A C-only process sets the library up with
 *
 *     vantor_init_fp("myproc_log");   // opens /data/vendor/radio/myproc_log
 *     vantor_log_init();              // reads persist.vendor.radio.ril_log_enabled
 *
 * and then writes lines with VANTOR_VLOGC("fmt", ...) or vantor_log_line(message). A process that
 * also uses the class side (vlog/Vlog.h) only sets up the class: the class hands its file, names
 * and lock over, so both sides write one file with one size count and one rotation.
 *
 * Each line reads "MM-DD hh:mm:ss.uuuuuu message\n" (local time). Once the file holds more than
 * VANTOR_VLOG_MAX_FILE_SIZE bytes it is renamed to the same name followed by "_old" (replacing an
 * earlier one) and a new file is started; a file that cannot be renamed starts again empty, and
 * one that cannot be opened again is tried again by later lines, at most once a second.
 *
 * The set-up and prefix functions take no lock and belong before logging starts; every write,
 * the size count and the rotation are serialised by vlog_lock_mutex, and each line is written
 * under the stream's own lock as well (taken after vlog_lock_mutex).
 */
#ifndef VANTOR_VLOG_H
#define VANTOR_VLOG_H

#include <pthread.h>
#include <stdbool.h>
#include <stdint.h>
#include <stdio.h>
#include <sys/time.h>
#include <time.h>

#define VANTOR_VLOG_EXPORT __attribute__((visibility("default")))

/* Size of the thread-local format and message buffers, terminating zero included. */
#define VANTOR_VLOG_BUF_SIZE 512
/* Size of the process and thread name buffers. */
#define VANTOR_VLOG_NAME_SIZE 64
/* A log file that grows beyond this many bytes is rotated. */
#define VANTOR_VLOG_MAX_FILE_SIZE 15728640ULL
/* Folder of the log files, on the device. */
#define VANTOR_VLOG_DIR "/data/vendor/radio/"
/* The system property that switches logging and selects the mask. */
#define VANTOR_VLOG_PROPERTY "persist.vendor.radio.ril_log_enabled"

#ifdef __cplusplus
extern "C" {
#endif

/* Process-wide state, shared by the C and the class side. */
VANTOR_VLOG_EXPORT extern FILE* Grild_fp;                  /* the shared log file */
VANTOR_VLOG_EXPORT extern char* gcfile_name;               /* C side: path of the log file */
VANTOR_VLOG_EXPORT extern char* gcfile_name_old;           /* C side: path of its predecessor */
VANTOR_VLOG_EXPORT extern char* gfile_name;                /* class side: path of the log file */
VANTOR_VLOG_EXPORT extern char* gfile_name_old;            /* class side: path of its predecessor */
VANTOR_VLOG_EXPORT extern char* Vlog_f_name;               /* kept for callers; unused here */
VANTOR_VLOG_EXPORT extern const char* gprefix;             /* callers' line prefix; not copied */
VANTOR_VLOG_EXPORT extern uint64_t g_log_size;             /* bytes in the current log file */
VANTOR_VLOG_EXPORT extern int g_log_write_size;            /* kept for callers; unused here */
VANTOR_VLOG_EXPORT extern pthread_mutex_t vlog_lock_mutex; /* writes, size count, rotation */
VANTOR_VLOG_EXPORT extern char process_name[VANTOR_VLOG_NAME_SIZE];
VANTOR_VLOG_EXPORT extern const char* PROCESS_LIST;        /* "imsdatadaemon" */
VANTOR_VLOG_EXPORT extern bool is_need_check_process;      /* kept for callers; unused here */
VANTOR_VLOG_EXPORT extern int g_log_to_file_logging_mask;  /* class side mask, -1: off */
VANTOR_VLOG_EXPORT extern int g_log_to_file_logging_maskc; /* C side mask, -1: off */

/* Per-thread state. */
VANTOR_VLOG_EXPORT extern __thread char Vlog_buf[VANTOR_VLOG_BUF_SIZE];
VANTOR_VLOG_EXPORT extern __thread char Vlog_bufc[VANTOR_VLOG_BUF_SIZE];
VANTOR_VLOG_EXPORT extern __thread char Vlog_fmt[VANTOR_VLOG_BUF_SIZE];
VANTOR_VLOG_EXPORT extern __thread char Vlog_fmtc[VANTOR_VLOG_BUF_SIZE];
VANTOR_VLOG_EXPORT extern __thread char Vlog_thread_name[VANTOR_VLOG_NAME_SIZE];
VANTOR_VLOG_EXPORT extern __thread char thread_namec[VANTOR_VLOG_NAME_SIZE];
VANTOR_VLOG_EXPORT extern __thread struct timeval vantor_Vlog_tv;
VANTOR_VLOG_EXPORT extern __thread struct tm* vantor_Vlog_tmstmp;
VANTOR_VLOG_EXPORT extern __thread long _pid_num;
VANTOR_VLOG_EXPORT extern __thread long _pid_numc;
VANTOR_VLOG_EXPORT extern __thread long _tid_num;
VANTOR_VLOG_EXPORT extern __thread long _tid_numc;

/* Opens /data/vendor/radio/<name> for a C-only user (a null name reuses the names set before).
 * Returns 1 when the file is open, 0 on failure or when the property switches logging off (then
 * no file is created). */
VANTOR_VLOG_EXPORT int vantor_init_fp(const char* name);
/* Reads the property and checks the shared file; sets the C mask. 1 when logging is on. */
VANTOR_VLOG_EXPORT int vantor_log_init(void);
/* Resets the counters, takes the size of gcfile_name as the size count and sets the lock up anew
 * with |attr|, unless the lock is held at the time (then it is left as it is, with an error in the
 * radio log). The mutex value is accepted for compatibility and not used: a mutex cannot be moved
 * by copying its bytes. */
VANTOR_VLOG_EXPORT void vantor_set_param(pthread_mutex_t mutex, pthread_mutexattr_t attr);
/* Each non-null argument replaces Grild_fp, gcfile_name, gcfile_name_old (names not copied). */
VANTOR_VLOG_EXPORT void vantor_setfp(FILE* file, char* name, char* old_name);
VANTOR_VLOG_EXPORT void vantor_setPrefix(const char* prefix);
VANTOR_VLOG_EXPORT const char* vantor_getPrefix(void);
/* Takes *size as the size count and rotates |file| when it exceeds the limit; then *size is 0.
 * The caller holds vlog_lock_mutex. */
VANTOR_VLOG_EXPORT void vantor_check_log_size(FILE* file, uint64_t* size);
/* The C side's print: writes one line "MM-DD hh:mm:ss.uuuuuu message\n" to the shared file under
 * vlog_lock_mutex, counts it and rotates past the limit. Nothing is written while the C side is
 * off or has no file. */
VANTOR_VLOG_EXPORT void vantor_log_line(const char* message);
VANTOR_VLOG_EXPORT uint64_t vantor_get_log_size(void);
/* Size of the file at |path|, 0 if it cannot be read. */
VANTOR_VLOG_EXPORT uint64_t vantor_get_log_file_size(const char* path);
/* Formats the arguments with this thread's format (vantor_set_vlog_fmt) into this thread's
 * buffer, at most |size| bytes with the terminating zero and never more than the buffer. */
VANTOR_VLOG_EXPORT void vantor_format_msg(int size, ...);
VANTOR_VLOG_EXPORT void vantor_set_vlog_fmt(const char* format);
VANTOR_VLOG_EXPORT char* vantor_get_vlog_fmt(void);
VANTOR_VLOG_EXPORT char* vantor_get_vlog_buffer(void);
VANTOR_VLOG_EXPORT int vantor_get_logging_mask(void);
VANTOR_VLOG_EXPORT char* vantor_get_thread_name(void);
VANTOR_VLOG_EXPORT void vantor_set_pid_tid(void);
VANTOR_VLOG_EXPORT long vantor_get_pid(void);
VANTOR_VLOG_EXPORT long vantor_get_tid(void);
/* Reads this process's name into process_name; 1 on success. */
VANTOR_VLOG_EXPORT int vantor_get_proc_name(void);
VANTOR_VLOG_EXPORT char* vantor_get_process_name(void);
/* In the process named PROCESS_LIST, sets *out to a newly allocated (free()) "<name>_log" and
 * returns 1; returns 0 in any other process (|*out| untouched) and 2 on failure. */
VANTOR_VLOG_EXPORT int vantor_get_filename(char** out);

/* Called by the class side to hand its set-up over to the C side. */
VANTOR_VLOG_EXPORT void vantor_sync_param(pthread_mutex_t mutex, pthread_mutexattr_t attr);
VANTOR_VLOG_EXPORT void vantor_sync_prefix(const char* prefix);
VANTOR_VLOG_EXPORT void vantor_sync_fp(FILE* file, char* name, char* old_name);
VANTOR_VLOG_EXPORT void vantor_sync_check_log_size(FILE* file, uint64_t* size);
VANTOR_VLOG_EXPORT uint64_t vantor_sync_getlogsize(int unused);

#ifdef __cplusplus
}
#endif

/* Formats printf-style into this thread's buffer (at most VANTOR_VLOG_BUF_SIZE - 1 characters)
 * and writes it as one line. */
#define VANTOR_VLOGC(format, ...)                               \
    do {                                                        \
        vantor_set_vlog_fmt(format);                            \
        vantor_format_msg(VANTOR_VLOG_BUF_SIZE, ##__VA_ARGS__); \
        vantor_log_line(vantor_get_vlog_buffer());              \
    } while (0)

#endif /* VANTOR_VLOG_H */
