// The library's process-wide and per-thread state, exported with C linkage for both sides and
// for callers.

#include <pthread.h>
#include <stdbool.h>
#include <stdint.h>
#include <stdio.h>
#include <sys/time.h>
#include <time.h>

#include "vlog/vantor_vlog.h"

extern "C" {

FILE* Grild_fp = nullptr;
char* gcfile_name = nullptr;
char* gcfile_name_old = nullptr;
char* gfile_name = nullptr;
char* gfile_name_old = nullptr;
char* Vlog_f_name = nullptr;
const char* gprefix = nullptr;
uint64_t g_log_size = 0;
int g_log_write_size = 0;
pthread_mutex_t vlog_lock_mutex = PTHREAD_MUTEX_INITIALIZER;
char process_name[VANTOR_VLOG_NAME_SIZE] = "";
const char* PROCESS_LIST = "imsdatadaemon";
bool is_need_check_process = true;
int g_log_to_file_logging_mask = -1;
int g_log_to_file_logging_maskc = -1;

__thread char Vlog_buf[VANTOR_VLOG_BUF_SIZE];
__thread char Vlog_bufc[VANTOR_VLOG_BUF_SIZE];
__thread char Vlog_fmt[VANTOR_VLOG_BUF_SIZE];
__thread char Vlog_fmtc[VANTOR_VLOG_BUF_SIZE];
__thread char Vlog_thread_name[VANTOR_VLOG_NAME_SIZE];
__thread char thread_namec[VANTOR_VLOG_NAME_SIZE];
__thread struct timeval vantor_Vlog_tv;
__thread struct tm* vantor_Vlog_tmstmp = nullptr;
__thread long _pid_num = -1;
__thread long _pid_numc = -1;
__thread long _tid_num = -1;
__thread long _tid_numc = -1;

}  // extern "C"
