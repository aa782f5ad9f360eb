// Opening, buffering and closing the log files.
#pragma once

#include <stdio.h>

namespace vlog_internal {

// Opens |path| for appending (created with mode 0664), sets the mode to 0664 and full buffering
// with a 1024-byte buffer; |truncate| empties an existing file first. Null on failure, with errno
// set.
FILE* OpenLogFile(const char* path, bool truncate = false);

// Sets mode 0664 and full buffering with a 1024-byte buffer on |file|. A file that already has
// its buffer from here keeps it, so this is safe once lines have been written.
void PrepareLogFile(FILE* file);

// Closes |file| and releases the buffer given to it by OpenLogFile or PrepareLogFile.
void CloseLogFile(FILE* file);

}  // namespace vlog_internal
