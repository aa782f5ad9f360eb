#include "LineWriter.h"

#include <string.h>
#include <sys/time.h>
#include <time.h>

namespace vlog_internal {
namespace {

// The calling thread's broken-down local time and the text "MM-DD hh:mm:ss." of the second it
// was last computed for. Every second is converted afresh, so a new minute, hour or day, and a
// change of the zone's offset (which happens on a whole second), show in the first line that
// falls into it.
struct StampCache {
    time_t second = -1;
    struct tm local = {};
    char text[kStampSecondsLength] = {};
};
thread_local StampCache tStamp;

}  // namespace

bool LogLine::stamp() {
    gettimeofday(&vantor_Vlog_tv, nullptr);
    StampCache& cache = tStamp;
    if (__builtin_expect(cache.second != vantor_Vlog_tv.tv_sec, 0)) {
        if (localtime_r(&vantor_Vlog_tv.tv_sec, &cache.local) == nullptr) {
            cache.second = -1;
            vantor_Vlog_tmstmp = nullptr;
            return false;
        }
        cache.second = vantor_Vlog_tv.tv_sec;
        FormatStampSeconds(cache.local, cache.text);
    }
    vantor_Vlog_tmstmp = &cache.local;
    memcpy(mText, cache.text, kStampSecondsLength);
    FormatStampMicros(vantor_Vlog_tv.tv_usec, mText + kStampSecondsLength);
    return true;
}

void LogLine::setMessage(const char* message) {
    size_t length = strlen(message);
    if (length <= kInlineLength) {
        memcpy(mText + kStampLength, message, length);
        mText[kStampLength + length] = '\n';
        mMessage = nullptr;
        mLength = kStampLength + length + 1;
    } else {
        mMessage = message;
        mLength = length;
    }
}

size_t LogLine::writeTo(FILE* file) const {
    // Under the stream's own lock, besides vlog_lock_mutex: it is what other threads' stdio calls
    // on the file take (fflush(NULL) before a fork, a caller's own fflush), and without it they
    // would flush or move the buffer in the middle of a line. fwrite takes it itself.
    if (mMessage == nullptr) return fwrite(mText, 1, mLength, file);
    flockfile(file);
    size_t written = fwrite_unlocked(mText, 1, kStampLength, file);
    written += fwrite_unlocked(mMessage, 1, mLength, file);
    if (putc_unlocked('\n', file) != EOF) ++written;
    funlockfile(file);
    return written;
}

}  // namespace vlog_internal
