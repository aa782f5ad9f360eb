// Writing one line, shared by both sides' prints.
#pragma once

#include <stddef.h>
#include <stdio.h>

#include "LineStamp.h"
#include "vlog/vantor_vlog.h"

namespace vlog_internal {

// One line as it goes into the file: "MM-DD hh:mm:ss.uuuuuu message\n". It is put together
// before the caller takes vlog_lock_mutex, so the lock is held only for the stdio call.
class LogLine {
  public:
    LogLine() = default;
    LogLine(const LogLine&) = delete;
    LogLine& operator=(const LogLine&) = delete;

    // Reads the time of day into vantor_Vlog_tv, converts it to local time (vantor_Vlog_tmstmp)
    // and stamps the line. False when the conversion fails. The conversion runs once per second
    // and thread; the lines of the same second reuse it.
    bool stamp();

    // Takes |message| as the line's text. A text that fits the line's own buffer (every text of
    // the formatting macros does) is copied behind the stamp; a longer one is written from where
    // it is.
    void setMessage(const char* message);

    // Writes the line to |file| under the stream's lock and returns the number of bytes
    // written. The caller holds vlog_lock_mutex (taken before the stream's lock).
    size_t writeTo(FILE* file) const;

  private:
    static constexpr size_t kInlineLength = VANTOR_VLOG_BUF_SIZE - 1;

    char mText[kStampLength + kInlineLength + 1];
    const char* mMessage = nullptr;  // set when the text is not in mText
    size_t mLength = 0;              // of the whole line in mText, or of mMessage
};

}  // namespace vlog_internal
