/*
 * A C program that uses only the C interface of librilvlog, run by the tests.
 *
 *   vlog_c_client NAME LINES   sets up /data/vendor/radio/NAME and writes LINES lines;
 *                              NAME "-" takes the name from vantor_get_filename().
 *
 * Exits 0 when every check passed, 1 otherwise (each failure printed to stderr).
 */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include "vlog/vantor_vlog.h"

static int failures = 0;

#define CHECK(condition)                                                                  \
    do {                                                                                  \
        if (!(condition)) {                                                               \
            fprintf(stderr, "%s:%d: check failed: %s\n", __FILE__, __LINE__, #condition); \
            ++failures;                                                                   \
        }                                                                                 \
    } while (0)

int main(int argc, char** argv) {
    if (argc != 3) {
        fprintf(stderr, "usage: vlog_c_client NAME|- LINES\n");
        return 2;
    }
    const char* name = argv[1];
    int lines = atoi(argv[2]);

    char* sentinel = (char*)"untouched";
    char* file_name = sentinel;
    int found = vantor_get_filename(&file_name);
    if (strcmp(name, "-") == 0) {
        CHECK(found == 1);
        if (found != 1) return 1;
        CHECK(strcmp(file_name, "imsdatadaemon_log") == 0);
        name = file_name;
    } else {
        CHECK(found == 0);
        CHECK(file_name == sentinel);
    }

    CHECK(vantor_get_logging_mask() == -1);
    CHECK(vantor_init_fp(name) == 1);
    CHECK(Grild_fp != NULL);
    CHECK(vantor_get_logging_mask() == 62);
    CHECK(strcmp(vantor_getPrefix(), "") == 0);
    CHECK(vantor_log_init() == 1);
    vantor_setPrefix("[c]");

    vantor_set_pid_tid();
    CHECK(vantor_get_pid() == (long)getpid());
    CHECK(vantor_get_tid() > 0);
    const char* thread = vantor_get_thread_name();
    CHECK(thread[0] != '\0');

    for (int i = 0; i < lines; ++i) {
        VANTOR_VLOGC("%s %s(%ld) line %d", vantor_getPrefix(), vantor_get_process_name(),
                     vantor_get_tid(), i);
    }
    pthread_mutex_lock(&vlog_lock_mutex);
    CHECK(fflush(Grild_fp) == 0);
    CHECK(vantor_get_log_size() == vantor_get_log_file_size(gcfile_name));
    pthread_mutex_unlock(&vlog_lock_mutex);

    if (file_name != sentinel) free(file_name);
    return failures == 0 ? 0 : 1;
}
