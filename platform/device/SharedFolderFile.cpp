#include "platform/SharedFolderFile.h"

#include <android-base/unique_fd.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <utility>

namespace platform {

bool ReadRegularFileNoWait(const std::string& path, size_t maxBytes, std::string* content) {
    // Opened without blocking, so neither the open nor a read waits on a pipe; only a regular
    // file is read.
    android::base::unique_fd fd(
            TEMP_FAILURE_RETRY(open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC)));
    struct stat st;
    if (fd < 0 || fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) return false;
    std::string text(maxBytes, '\0');
    size_t length = 0;
    while (length < text.size()) {
        const ssize_t n = TEMP_FAILURE_RETRY(read(fd, &text[length], text.size() - length));
        if (n < 0) return false;
        if (n == 0) break;
        length += static_cast<size_t>(n);
    }
    text.resize(length);
    *content = std::move(text);
    return true;
}

}  // namespace platform
