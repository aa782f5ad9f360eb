#include "LineWriter.h"

#include <string.h>
#include <sys/time.h>
#include <time.h>

#include "vlog/vantor_vlog.h"

namespace vlog_internal {
namespace {

// The calling thread's broken-down local time and the text "MM-DD hh:mm:ss." of the second it
// was last computed for: a line only converts the time again when the second has changed.
struct StampCache {
    time_t second = -1;
    struct tm local = {};
    char text[kStampSecondsLength] = {};
};
thread_local StampCache tStamp;

}  // namespace

bool StampNow(char (&stamp)[kStampLength]) {
    gettimeofday(&vantor_Vlog_tv, nullptr);
    StampCache& cache = tStamp;
    if (cache.second != vantor_Vlog_tv.tv_sec) {
        if (localtime_r(&vantor_Vlog_tv.tv_sec, &cache.local) == nullptr) {
            cache.second = -1;
            vantor_Vlog_tmstmp = nullptr;
            return false;
        }
        cache.second = vantor_Vlog_tv.tv_sec;
        FormatStampSeconds(cache.local, cache.text);
    }
    vantor_Vlog_tmstmp = &cache.local;
    memcpy(stamp, cache.text, kStampSecondsLength);
    FormatStampMicros(vantor_Vlog_tv.tv_usec, stamp + kStampSecondsLength);
    return true;
}

size_t WriteLine(FILE* file, const char (&stamp)[kStampLength], const char* message) {
    flockfile(file);
    size_t written = fwrite_unlocked(stamp, 1, kStampLength, file);
    written += fwrite_unlocked(message, 1, strlen(message), file);
    if (putc_unlocked('\n', file) != EOF) ++written;
    funlockfile(file);
    return written;
}

}  // namespace vlog_internal
